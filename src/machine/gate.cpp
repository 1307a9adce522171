#include "machine/gate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>
#include <fstream>
#include <iterator>
#include <system_error>

#include "desk/win/input/keys.h"
#include "desk/win/input/terminals.h"
#include "i18n/i18n.h"
#include "machine/helpers.h"
#include "paths.h"
#include "platform/text_forms.h"
#include "sys/windows/paths.h"
#include "sys/windows/settings.h"
#include "util/path_parts.h"
#include "paths.h"
#include "util/text.h"
#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::machine {
namespace fs = std::filesystem;
namespace da = agent::desk_action;
namespace {

// Fills the "{}" of a pattern in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return util::fill_in(pattern, values);
}

// A refusal with its French and English patterns.
util::Error refuse(const char* fr, const char* en, std::initializer_list<std::string_view> values = {}) {
  return util::fail(fill(i18n::pick(fr, en), values));
}

bool is_link(std::string_view target) {
  return target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:");
}

// Opening one of these reaches another machine (a file share, a device): refused before
// anything can connect to it.
bool is_remote_or_device(std::string_view target) {
  const std::string trimmed = util::trim_unicode(target);
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (trimmed.size() >= 2 && slash(trimmed[0]) && slash(trimmed[1])) return true;  // UNC shares and device paths, either slash
  const std::string lower = util::lower_unicode(trimmed);
  if (lower.starts_with("file:")) {
    // file://host/… names a share; only an empty host or localhost stays on this machine.
    std::string_view rest = std::string_view(lower).substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      return !(rest.starts_with("/") || rest.starts_with("localhost/"));
    }
    return false;
  }
  for (const char* scheme : {"smb:", "cifs:", "nfs:", "afp:", "ftp:", "ftps:", "sftp:", "ssh:", "dav:", "davs:",
                             "webdav:", "webdavs:", "network:"}) {
    if (lower.starts_with(scheme)) return true;
  }
  return false;
}

// The text after the last '/' of a target as written (what the question names).
std::string last_name_slash(std::string_view target) {
  const auto at = target.rfind('/');
  return std::string(at == std::string_view::npos ? target : target.substr(at + 1));
}

// The last component of a target as written ('/' or '\').
std::string last_name(std::string_view target) {
  const auto at = target.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? target : target.substr(at + 1));
}

// Percent escapes decoded (%41 is 'A'); a broken escape stays as written.
std::string percent_decoded(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The absolute path a path-like target names: "~" is the home folder, a file: link its
// local path; nothing for anything else.
std::optional<fs::path> path_as_opened(std::string_view target) {
  std::string text = util::trim_unicode(target);
  if (util::lower_unicode(text.substr(0, 7)) == "file://") {
    text = percent_decoded(text.substr(7));
    if (util::lower_unicode(text.substr(0, 9)) == "localhost") text.erase(0, 9);
#ifdef _WIN32
    // file:///C:/x names C:/x.
    if (text.size() >= 3 && text[0] == '/' && text[2] == ':') text.erase(0, 1);
#endif
  }
  fs::path path;
  if (text.starts_with("~")) {
    std::string_view rest = std::string_view(text).substr(1);
    while (rest.starts_with("/")) rest.remove_prefix(1);
    path = rest.empty() ? home_dir() : home_dir() / util::path_from_utf8(rest);
  } else {
    path = util::path_from_utf8(text);
  }
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

bool launchable_target(std::string_view target) {
  std::string name = last_name(util::trim_unicode(target));
#ifdef _WIN32
  name = sys::windows::windows_stored_name(name);
#endif
  return sys::windows::has_launchable_extension(name);
}

// A host name as the browser reads it, in the ASCII form it connects to: percent escapes
// decoded, the ideographic and fullwidth full stops read as '.', lower case, no trailing
// dot, accents composed and non-ASCII labels in punycode (sh%6Fp.com, shop。com and
// SHOP.COM. are all shop.com).
std::string normal_host(std::string_view raw) {
  std::string host = percent_decoded(raw);
  std::string dotted;
  for (const char32_t c : util::decode_utf8(host)) util::append_utf8(dotted, c == 0x3002 || c == 0xFF0E || c == 0xFF61 ? U'.' : c);
  host = util::lower_unicode(platform::text::composed(dotted));
  while (host.size() > 1 && host.back() == '.') host.pop_back();
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    if (auto converted = platform::text::host_to_ascii(host)) host = std::move(*converted);
  }
  return host;
}

// The host of a link ("scheme://[user@]host[:port]/…") as the browser reads it; a link
// without "://" (mailto:) is shown whole.
std::string link_host(std::string_view target) {
  const auto sep = target.find("://");
  if (sep == std::string_view::npos) return std::string(target);
  std::string_view authority = target.substr(sep + 3);
  // Browsers end the authority at '\' as at '/'.
  authority = authority.substr(0, std::min(authority.find_first_of("/?#\\"), authority.size()));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.starts_with("[")) {
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  }
  return normal_host(authority);
}

// A link with its host in that form and the rest folded: what a "lien" rule is matched in.
std::string normal_link(std::string_view target) {
  const auto sep = target.find("://");
  if (sep == std::string_view::npos) return fold_for_compare(target);
  std::string_view after_scheme = target.substr(sep + 3);
  const auto end = std::min(after_scheme.find_first_of("/?#\\"), after_scheme.size());
  return fold_for_compare(target.substr(0, sep + 3)) + link_host(target) +
         fold_for_compare(percent_decoded(after_scheme.substr(end)));
}

// A "lien" rule's value read the same way: its host part (up to the first '/') as a host.
std::string normal_link_rule(std::string_view value) {
  if (value.find("://") != std::string_view::npos) return normal_link(value);
  const auto slash = std::min(value.find('/'), value.size());
  return normal_host(value.substr(0, slash)) + fold_for_compare(percent_decoded(value.substr(slash)));
}

std::string file_stem(const fs::path& path) {
  const std::string name = util::path_to_utf8(path.filename());
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

std::size_t line_count(std::string_view content) {
  std::size_t lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
  if (!content.empty() && content.back() != '\n') ++lines;
  return std::max<std::size_t>(lines, 1);
}

std::string in_quotes(std::string_view text) {
  return fill(i18n::pick("« {} »", "\"{}\""), {text});
}

// ---- characters that cannot be meant

// A control character (C0, DEL, C1) or a direction override/isolate: what the bubble
// shows is then not what the system uses ("run.sh\0.txt" shows as run.sh.txt and creates
// run.sh; an override turns "exe.txt" around on screen). Typed text and file content may
// hold tabs and line breaks, which are meant there.
bool is_hidden_character(char32_t c, bool body) {
  if (body && (c == U'\t' || c == U'\n' || c == U'\r')) return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string code_point_name(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// The text with each such character spelled out ("<U+202E>"), so that what the bubble
// shows is what is there.
std::string spelled_out(std::string_view text, bool body) {
  std::string spelled;
  for (const char32_t c : util::decode_utf8(text)) {
    if (is_hidden_character(c, body)) {
      spelled += "<" + code_point_name(c) + ">";
    } else {
      util::append_utf8(spelled, c);
    }
  }
  return spelled;
}

// The first field that holds such a character, refused with the field shown with each
// one spelled out.
std::optional<util::Error> refuse_hidden_characters(const agent::DeskAction& action) {
  std::vector<std::pair<std::string_view, bool>> fields;  // text, is a typed text or file content
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, da::Open>) fields = {{a.target, false}};
        if constexpr (std::is_same_v<T, da::Folder>) fields = {{a.path, false}};
        if constexpr (std::is_same_v<T, da::Write>) fields = {{a.path, false}, {a.content, true}};
        if constexpr (std::is_same_v<T, da::Move>) fields = {{a.from, false}, {a.to, false}};
        if constexpr (std::is_same_v<T, da::Trash>) fields = {{a.path, false}};
        if constexpr (std::is_same_v<T, da::Setting>) fields = {{a.scope, false}, {a.key, false}, {a.value, false}};
        if constexpr (std::is_same_v<T, da::Type>) fields = {{a.text, true}};
        if constexpr (std::is_same_v<T, da::Keys>) fields = {{a.combo, false}};
        if constexpr (std::is_same_v<T, da::Click>) fields = {{a.label, false}};
      },
      action);
  for (const auto& [text, body] : fields) {
    const std::u32string chars = util::decode_utf8(text);
    // Captured by name: not every compiler of ours lets a lambda capture a structured binding.
    const auto first = std::find_if(chars.begin(), chars.end(),
                                    [in_body = body](char32_t c) { return is_hidden_character(c, in_body); });
    if (first == chars.end()) continue;
    const std::string spelled = spelled_out(text, body);
    return refuse("« {} » contient un caractère invisible ou de contrôle ({}) : je ne m'en sers pas",
                  "\"{}\" holds an invisible or control character ({}): I won't use it",
                  {shorten(spelled, 160), code_point_name(*first)});
  }
  return std::nullopt;
}

// ---- deny-list matching

bool same_keys(const std::vector<platform::input::KeyPart>& a, const std::vector<platform::input::KeyPart>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.virtual_key == y.virtual_key && x.character == y.character;
  });
}

std::string without_spaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Every name an app goes by: the text, its stem, and, when the loaded app list knows it,
// that app's name and AppID stem, all folded the app way.
std::set<std::string> app_names(std::string_view text, const std::vector<sys::windows::StartApp>& apps) {
  std::set<std::string> names;
  const std::string trimmed = util::trim_unicode(text);
  const auto add = [&](std::string_view name) {
    const std::string folded = util::trim_unicode(sys::windows::fold_app_name(name));
    if (!folded.empty()) names.insert(folded);
  };
  add(trimmed);
  add(sys::windows::app_id_stem(trimmed));
  if (auto app = sys::windows::match_start_app(sys::windows::fold_app_name(trimmed), apps)) {
    add(app->Name);
    add(sys::windows::app_id_stem(app->AppID));
  }
  return names;
}

bool has_word(const std::string& folded, std::string_view word) {
  if (word.size() < 3) return false;
  return sys::windows::app_name_matches(word, sys::windows::StartApp{folded, {}});
}

// The extensions of files that are apps or start one.
bool is_app_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return true;  // programs of Linux have no extension
  const std::string extension = util::lower_unicode(name.substr(dot + 1));
  for (const char* app : {"exe", "lnk", "desktop", "appref-ms", "appimage", "bat", "cmd", "com", "msc", "cpl"}) {
    if (extension == app) return true;
  }
  return false;
}

bool app_rule_matches(std::string_view value, std::string_view target, const std::vector<sys::windows::StartApp>& apps) {
  const auto rule_names = app_names(value, apps);
  const std::string trimmed = util::trim_unicode(target);
  const std::string file = last_name(trimmed);
  const bool path = file != trimmed || trimmed.starts_with("~");
  // A bare name with one dot is a file name ("code.txt"); more dots make a desktop or
  // package id ("org.gnome.Terminal"), which names an app.
  const bool file_name = !file.empty() && std::count(file.begin(), file.end(), '.') == 1 && file.front() != '.';
  if (path || file_name) {
    // A file: it stands for an app only when it is a program or a launcher, and then by
    // its own name, never by a word inside it ("appli code" leaves ~/x/code.txt alone).
    if (!is_app_file_name(file)) return false;
    const std::string stem = util::trim_unicode(sys::windows::fold_app_name(file_stem(util::path_from_utf8(file))));
    const std::string whole = util::trim_unicode(sys::windows::fold_app_name(file));
    return rule_names.count(stem) != 0 || rule_names.count(whole) != 0;
  }
  const auto target_names = app_names(target, apps);
  for (const auto& name : target_names) {
    if (rule_names.count(name) != 0) return true;
    // By word, both ways: "appli terminal" stops "GNOME Terminal", "appli Bloc-notes" stops "notes".
    for (const auto& rule : rule_names) {
      if (has_word(name, rule) || has_word(rule, name)) return true;
    }
  }
  return false;
}

bool rule_matches(const DenyRule& rule, const agent::DeskAction& action,
                  const std::vector<sys::windows::StartApp>& apps) {
  if (rule.kind == "lien") {
    const auto* open = std::get_if<da::Open>(&action);
    if (open == nullptr || !is_link(open->target)) return false;
    if (fold_for_compare(open->target).find(fold_for_compare(rule.value)) != std::string::npos) return true;
    // However the host is spelled: both sides read as the browser reads them.
    const std::string rule_value = normal_link_rule(rule.value);
    return !rule_value.empty() && normal_link(open->target).find(rule_value) != std::string::npos;
  }
  if (rule.kind == "appli") {
    const auto* open = std::get_if<da::Open>(&action);
    if (open == nullptr) return false;
    if (fold_for_compare(open->target) == fold_for_compare(rule.value)) return true;
    return !is_link(open->target) && app_rule_matches(rule.value, open->target, apps);
  }
  if (rule.kind == "chemin") {
    std::vector<std::string_view> paths;
    if (const auto* a = std::get_if<da::Open>(&action)) paths = {a->target};
    if (const auto* a = std::get_if<da::Folder>(&action)) paths = {a->path};
    if (const auto* a = std::get_if<da::Write>(&action)) paths = {a->path};
    if (const auto* a = std::get_if<da::Trash>(&action)) paths = {a->path};
    if (const auto* a = std::get_if<da::Move>(&action)) paths = {a->from, a->to};
    return std::any_of(paths.begin(), paths.end(), [&](std::string_view p) { return path_rule_matches(rule.value, p); });
  }
  if (rule.kind == "touches") {
    const auto* keys = std::get_if<da::Keys>(&action);
    if (keys == nullptr) return false;
    if (without_spaces(fold_for_compare(keys->combo)) == without_spaces(fold_for_compare(rule.value))) return true;
    // The keys pressed, in order, whatever the spelling of either side (alt+f02, ALT + F2).
    const auto pressed = desk::win::input::parse_combination(keys->combo);
    const auto denied = desk::win::input::parse_combination(rule.value);
    return pressed && denied && same_keys(*pressed, *denied);
  }
  if (rule.kind == "reglage") {
    const auto* setting = std::get_if<da::Setting>(&action);
    return setting != nullptr && (setting->scope + " " + setting->key).starts_with(rule.value);
  }
  if (rule.kind == "commande") {
    const auto* command = std::get_if<da::Command>(&action);
    return command != nullptr &&
           util::collapse_white_space(command->text).find(util::collapse_white_space(rule.value)) != std::string::npos;
  }
  return false;
}

// ---- key combinations


bool any_of_names(const std::vector<std::string>& parts, std::initializer_list<const char*> names) {
  return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return part == name; });
  });
}

// ---- per kind

struct Draft {
  std::string question, done;
  std::optional<std::string> key;
  bool auto_ok = false;
  std::optional<std::string> screen_text;  // the target that the screen test looks at
};

util::Result<fs::path> guard(std::string_view text) { return sys::windows::guard_write_path(text); }

util::Result<Draft> draft_open(const da::Open& open) {
  if (is_remote_or_device(open.target)) {
    return refuse("je n'ouvre ni partage réseau ni chemin de périphérique : « {} »",
                  "I don't open network shares or device paths: \"{}\"", {open.target});
  }
  if (is_link(open.target)) {
    const std::string host = link_host(open.target);
    return Draft{fill(i18n::pick("J'ouvre le lien {} ?", "Open the link {}?"), {host}),
                 fill(i18n::pick("ouvert le lien {}", "opened the link {}"), {host}), std::nullopt, false, host};
  }
  const std::string name = last_name_slash(open.target);
  Draft draft{fill(i18n::pick("J'ouvre « {} » ?", "Open \"{}\"?"), {name}),
              fill(i18n::pick("ouvert « {} »", "opened \"{}\""), {name}), "ouvrir:" + fold_for_compare(open.target),
              true, name};
  if (launchable_target(open.target)) {
    // A file that runs by itself is only ever opened after its own yes.
    draft.key.reset();
    draft.auto_ok = false;
  }
  return draft;
}


util::Result<Draft> draft_folder(const da::Folder& folder) {
  auto path = guard(folder.path);
  if (!path) return util::Error{path.error()};
  const std::string shown = display_path(*path);
  if (is_folder(*path)) return refuse("le dossier {} existe déjà", "the folder {} already exists", {shown});
  return Draft{fill(i18n::pick("Je crée le dossier {} ?", "Create the folder {}?"), {shown}),
               fill(i18n::pick("créé le dossier {}", "created the folder {}"), {shown}),
               approval_key("dossier", *path), true, util::path_to_utf8(path->filename())};
}

util::Result<Draft> draft_write(const da::Write& write) {
  auto path = guard(write.path);
  if (!path) return util::Error{path.error()};
  const std::string shown = display_path(*path);
  if (is_folder(*path)) return refuse("{} est un dossier", "{} is a folder", {shown});
  const std::size_t lines = line_count(write.content);
  const std::string count = std::to_string(lines);
  const std::string plural = lines > 1 ? "s" : "";
  const std::string excerpt = shorten(write.content, 160);
  if (path_exists(*path)) {
    return Draft{fill(i18n::pick("Je remplace {} ({} ligne{}), l'ancien est gardé pour pouvoir annuler : « {} » ?",
                                 "Replace {} ({} line{})? The old one is kept so you can undo: \"{}\""),
                      {shown, count, plural, excerpt}),
                 fill(i18n::pick("remplacé {}", "replaced {}"), {shown}), std::nullopt, false, file_stem(*path)};
  }
  return Draft{fill(i18n::pick("Je crée {} ({} ligne{}) : « {} » ?", "Create {} ({} line{}): \"{}\"?"),
                    {shown, count, plural, excerpt}),
               fill(i18n::pick("créé {}", "created {}"), {shown}), approval_key("ecrire", *path), false,
               file_stem(*path)};
}

util::Result<Draft> draft_move(const da::Move& move) {
  auto from = guard(move.from);
  if (!from) return util::Error{from.error()};
  auto to = guard(move.to);
  if (!to) return util::Error{to.error()};
  const std::string shown_from = display_path(*from);
  const std::string shown_to = display_path(*to);
  if (!path_exists(*from)) return refuse("{} n'existe pas", "{} doesn't exist", {shown_from});
  if (path_exists(*to)) {
    return refuse("{} existe déjà : je n'écrase rien", "{} already exists: I won't overwrite anything", {shown_to});
  }
  return Draft{fill(i18n::pick("Je déplace {} vers {} ?", "Move {} to {}?"), {shown_from, shown_to}),
               fill(i18n::pick("déplacé {} vers {}", "moved {} to {}"), {shown_from, shown_to}),
               approval_key("deplacer", *to), false, file_stem(*from)};
}

util::Result<Draft> draft_trash(const da::Trash& trash) {
  auto path = guard(trash.path);
  if (!path) return util::Error{path.error()};
  const std::string shown = display_path(*path);
  if (!path_exists(*path)) return refuse("{} n'existe pas", "{} doesn't exist", {shown});
  return Draft{fill(i18n::pick("Je mets {} à la corbeille ?", "Move {} to the trash?"), {shown}),
               fill(i18n::pick("mis {} à la corbeille", "moved {} to the trash"), {shown}), std::nullopt, false,
               file_stem(*path)};
}

util::Result<Draft> draft_setting(const da::Setting& setting) {
  auto current = sys::windows::read_setting(setting.scope, setting.key);
  if (!current) {
    return refuse("réglage {} {} inconnu : {}", "unknown setting {} {}: {}",
                  {setting.scope, setting.key, current.error()});
  }
  const bool windows = setting.scope == "windows";
  return Draft{fill(i18n::pick("Je change le réglage « {} » : {} devient {} ?", "Change the setting \"{}\" from {} to {}?"),
                    {setting.key, *current, setting.value}),
               fill(i18n::pick("réglé {} sur {}", "set {} to {}"), {setting.key, setting.value}),
               windows ? std::optional<std::string>("regler:" + setting.key) : std::nullopt, windows, std::nullopt};
}

util::Result<Draft> draft_type(const da::Type& type, const ActionContext& context) {
  if (is_terminal_program(context.program)) {
    return refuse("je ne tape pas dans un terminal : ce serait lancer une commande. Demande-moi la commande, je te la montrerai",
                  "I don't type into a terminal: that would run a command. Ask me for the command and I'll show it to you");
  }
  // A window title is anyone's text: shown with its hidden characters spelled out.
  const std::string title = shorten(spelled_out(context.title, false), 60);
  const std::string window = title.empty() ? i18n::pick("la fenêtre active", "the active window") : in_quotes(title);
  return Draft{fill(i18n::pick("Je tape « {} » dans {} ?", "Type \"{}\" into {}?"), {shorten(type.text, 160), window}),
               i18n::pick("tapé le texte", "typed the text"), std::nullopt, false, std::nullopt};
}

util::Result<Draft> draft_keys(const da::Keys& keys, const ActionContext& context) {
  if (is_refused_combination(keys.combo)) {
    return refuse("{} ouvre une invite de commande ou touche au système : je ne l'envoie pas",
                  "{} opens a command prompt or changes the system: I won't send it", {keys.combo});
  }
  if (is_terminal_program(context.program) && !keys.combo.empty()) {
    // Keys sent to a terminal can run what stands on its command line.
    return refuse("je n'envoie pas de touches à un terminal : ce serait lancer une commande",
                  "I don't send keys to a terminal: that would run a command");
  }
  // A window title is anyone's text: shown with its hidden characters spelled out.
  const std::string title = shorten(spelled_out(context.title, false), 60);
  const std::string in_window = title.empty() ? "" : fill(i18n::pick(" dans « {} »", " in \"{}\""), {title});
  return Draft{fill(i18n::pick("J'appuie sur {}{} ?", "Press {}{}?"), {keys.combo, in_window}),
               fill(i18n::pick("appuyé sur {}", "pressed {}"), {keys.combo}), std::nullopt, false, std::nullopt};
}

util::Result<Draft> draft_click(const da::Click& click) {
  const std::string what = click.label.empty() ? i18n::pick("ici", "here")
                                               : fill(i18n::pick("sur « {} »", "\"{}\""), {click.label});
  return Draft{fill(i18n::pick("Je clique {} (encadré) ?", "Click {} (outlined)?"), {what}),
               fill(i18n::pick("cliqué {}", "clicked {}"), {what}), std::nullopt, false,
               click.label.empty() ? std::nullopt : std::optional<std::string>(click.label)};
}

util::Result<Draft> draft_undo(const GateSources& sources) {
  const auto text = sources.last_undoable ? sources.last_undoable() : std::nullopt;
  if (!text) return util::fail(nothing_to_undo_error());
  return Draft{fill(i18n::pick("J'annule « {} » ?", "Undo \"{}\"?"), {*text}),
               fill(i18n::pick("annulé « {} »", "undid \"{}\""), {*text}), std::nullopt, false, std::nullopt};
}

util::Result<Draft> draft(const agent::DeskAction& action, const ActionContext& context, const GateSources& sources) {
  struct Visitor {
    const ActionContext& context;
    const GateSources& sources;
    util::Result<Draft> operator()(const da::Open& a) const { return draft_open(a); }
    util::Result<Draft> operator()(const da::Folder& a) const { return draft_folder(a); }
    util::Result<Draft> operator()(const da::Write& a) const { return draft_write(a); }
    util::Result<Draft> operator()(const da::Move& a) const { return draft_move(a); }
    util::Result<Draft> operator()(const da::Trash& a) const { return draft_trash(a); }
    util::Result<Draft> operator()(const da::Setting& a) const { return draft_setting(a); }
    util::Result<Draft> operator()(const da::Type& a) const { return draft_type(a, context); }
    util::Result<Draft> operator()(const da::Keys& a) const { return draft_keys(a, context); }
    util::Result<Draft> operator()(const da::Click& a) const { return draft_click(a); }
    util::Result<Draft> operator()(const da::Command&) const {
      return refuse("je ne lance pas de commande sur ce système : je peux te dire quoi taper",
                    "I don't run commands on this system: I can tell you what to type");
    }
    util::Result<Draft> operator()(const da::Undo&) const { return draft_undo(sources); }
  };
  return std::visit(Visitor{context, sources}, action);
}

}  // namespace

std::string nothing_to_undo_error() { return i18n::pick("il n'y a rien à annuler", "there's nothing to undo"); }

bool is_terminal_program(std::string_view program, desk::win::input::System system) {
  return desk::win::input::is_terminal_name(program, system);
}

bool is_refused_combination(std::string_view combination, desk::win::input::System system) {
  using desk::win::input::System;
  // By name first: keys the input layer does not know ("win", "super") are refused
  // whatever it would make of them.
  std::vector<std::string> parts;
  const std::string lower = util::lower_unicode(combination);
  std::size_t start = 0;
  while (start <= lower.size()) {
    const auto end = std::min(lower.find('+', start), lower.size());
    parts.push_back(util::trim_unicode(std::string_view(lower).substr(start, end - start)));
    start = end + 1;
  }
  if (any_of_names(parts, {"win", "windows", "super", "cmd", "meta"})) return true;
  // Then by the keys that would really be pressed: alt+f02 is Alt+F2.
  const auto keys = desk::win::input::parse_combination(combination);
  if (!keys) return false;  // the input layer would press nothing
  const auto has = [&](std::uint16_t key) {
    return std::any_of(keys->begin(), keys->end(), [&](const auto& part) { return part.virtual_key == key; });
  };
  const bool ctrl = has(17), shift = has(16), alt = has(18);
  if (ctrl && alt) return true;
  if (ctrl && shift && (has(27) || has(13))) return true;
  // The run-a-command boxes of Linux desktops: Alt+F2 (GNOME, KDE, Xfce, MATE), Alt+F3
  // (Xfce's app finder), Alt+Space (KRunner).
  if (system == System::linux && alt && (has(113) || has(114) || has(32))) return true;
  return false;
}

std::optional<std::string> opened_terminal(const agent::DeskAction& action) {
  const auto* open = std::get_if<da::Open>(&action);
  if (open == nullptr || is_link(open->target)) return std::nullopt;
  std::string name = last_name(util::trim_unicode(open->target));
  std::string stem = file_stem(util::path_from_utf8(name));
  if (is_terminal_program(stem)) return stem;
  if (is_terminal_program(name)) return name;
  // A command line: its program is the first word ("ghostty -e sh"), and the desktop's
  // launchers of the preferred terminal name none ("exo-open --launch TerminalEmulator").
  const std::string trimmed = util::trim_unicode(open->target);
  const std::string first = trimmed.substr(0, std::min(trimmed.find_first_of(" \t"), trimmed.size()));
  if (first != trimmed) {
    const std::string first_name = last_name(first);
    if (is_terminal_program(first_name)) return first_name;
    if (is_terminal_program(file_stem(util::path_from_utf8(first_name)))) return first_name;
  }
  if (fold_for_compare(trimmed).find("terminalemulator") != std::string::npos) return std::string("terminal");
  // An app named in words: "Windows Terminal", "GNOME Terminal", "Invite de commandes"…
  if (open->target.find_first_of("/\\") != std::string::npos) return std::nullopt;
  std::string folded = sys::windows::fold_app_name(util::trim_unicode(open->target));
  // "gnome-terminal", "xfce4_terminal": the words of a program name too.
  std::replace_if(folded.begin(), folded.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  for (const char* word : {"terminal", "console", "shell", "prompt", "invite"}) {
    if (has_word(folded, word)) return std::string("terminal");
  }
  return std::nullopt;
}

util::Result<PreparedAction> check_action(agent::DeskAction action, const ActionContext& context,
                                          const GateSources& sources) {
  if (auto hidden = refuse_hidden_characters(action)) return std::move(*hidden);
  const auto apps = sources.known_apps ? sources.known_apps() : sys::windows::start_apps().snapshot();
  if (const auto rule = matching_rule(read_deny_list(), action, apps)) {
    return refuse("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")", {rule->line});
  }
  auto drafted = draft(action, context, sources);
  if (!drafted) return util::Error{drafted.error()};
  Draft d = std::move(*drafted);
  PreparedAction prepared{std::move(d.question), std::move(d.done), std::move(d.key), std::move(action),
                          std::nullopt, d.auto_ok, false};
  if (d.screen_text && from_screen(context, *d.screen_text)) {
    prepared.question = fill(i18n::pick("{} Attention : ça vient de ce qui est affiché, pas de ta question.",
                                        "{} Careful: this comes from what's on screen, not from your question."),
                             {prepared.question});
    prepared.approval_key.reset();
    prepared.auto_ok = false;
    prepared.from_screen = true;
  }
  if (prepared.approval_key) prepared.always_label = always_label();
  return prepared;
}

// ---- deny list

fs::path deny_list_path() { return paths::roaming_dir() / "refus.txt"; }

std::vector<DenyRule> parse_deny_list(std::string_view text) {
  std::vector<DenyRule> rules;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = util::trim_unicode(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::u32string chars = util::decode_utf8(line);
    const auto space = std::find_if(chars.begin(), chars.end(), util::is_white_space);
    if (space == chars.end()) continue;
    const std::string kind_word = util::encode_utf8(std::u32string(chars.begin(), space));
    const std::string value = util::trim_unicode(util::encode_utf8(std::u32string(space + 1, chars.end())));
    if (value.empty()) continue;
    std::string kind = fold_for_compare(kind_word);
    static const std::array<std::pair<const char*, const char*>, 6> aliases = {{
        {"app", "appli"}, {"setting", "reglage"}, {"command", "commande"},
        {"path", "chemin"}, {"link", "lien"}, {"keys", "touches"}}};
    for (const auto& [english, french] : aliases) {
      if (kind == english) kind = french;
    }
    rules.push_back({line, kind, value});
  }
  return rules;
}

std::vector<DenyRule> read_deny_list() {
  std::ifstream in(deny_list_path(), std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !util::is_valid_utf8(text)) return {};
  return parse_deny_list(text);
}

std::optional<DenyRule> matching_rule(const std::vector<DenyRule>& rules, const agent::DeskAction& action,
                                      const std::vector<sys::windows::StartApp>& apps) {
  for (const auto& rule : rules) {
    if (rule_matches(rule, action, apps)) return rule;
  }
  return std::nullopt;
}

bool path_rule_matches(std::string_view value, std::string_view action_path) {
  if (!value.starts_with("~/")) return false;
  const fs::path home = home_dir();
  const std::string rest(value.substr(2));
  const fs::path folder = rest.empty() ? home : home / util::path_from_utf8(rest);
  const auto real_folder = sys::windows::real_target(folder);
  // As the kernel walks the path: links first, then "..".
  const auto really_covered = [&](const fs::path& path) {
    const auto real = sys::windows::real_target(path);
    return real && real_folder && util::starts_with_components(real->lexically_normal(), *real_folder, true);
  };
  // A link elsewhere that leads into the covered folder is covered too.
  const auto covered = [&](const fs::path& path) {
    return util::starts_with_components(path, folder, true) || really_covered(path);
  };
  if (const auto resolved = sys::windows::resolve_home_path(action_path)) {
    if (covered(*resolved)) return true;
  }
  // The path the system will use, however it is written (~/Pictures/../Documents,
  // /proc/self/root/…, a file: link): normalised, and as the kernel walks it, links first.
  const auto written = path_as_opened(action_path);
  if (!written) return false;
  return covered(written->lexically_normal()) || really_covered(*written);
}

std::string deny_list_header(bool french) {
  if (french)
    return "# Liste de refus de Velorin : ce qu'il ne fera jamais, même si tu dis oui.\n"
           "# Une règle par ligne, par exemple :\n"
           "#   chemin ~/Documents/Impôts\n"
           "#   appli Terminal\n"
           "#   lien ma-banque.fr\n"
           "#   reglage org.gnome.desktop.background\n"
           "#   commande rm -rf\n"
           "#   touches ctrl+q\n";
  return "# Velorin's deny list: what it will never do, even if you say yes.\n"
         "# One rule per line, for example:\n"
         "#   path ~/Documents/Taxes\n"
         "#   app Terminal\n"
         "#   link my-bank.com\n"
         "#   setting org.gnome.desktop.background\n"
         "#   command rm -rf\n"
         "#   keys ctrl+q\n";
}

std::string deny_list_header() { return deny_list_header(i18n::is_french()); }

util::Result<fs::path> ensure_deny_list(bool french) {
  const fs::path file = deny_list_path();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) return file;
  if (auto saved = paths::save_private(file, deny_list_header(french)); !saved) return std::move(saved).failure();
  return file;
}

util::Result<fs::path> ensure_deny_list() { return ensure_deny_list(i18n::is_french()); }

// ---- helpers

bool from_screen(const ActionContext& context, std::string_view text) {
  if (!context.with_screenshot) return false;
  const std::string question = fold_for_compare(context.question);
  const std::u32string folded = util::decode_utf8(fold_for_compare(text));
  std::u32string word;
  const auto word_in_question = [&] {
    const bool found = word.size() >= 3 && question.find(util::encode_utf8(word)) != std::string::npos;
    word.clear();
    return found;
  };
  for (const char32_t c : folded) {
    if (util::is_alphanumeric(c)) {
      word.push_back(c);
    } else if (word_in_question()) {
      return false;
    }
  }
  return !word_in_question();
}

std::string approval_key(std::string_view kind, const fs::path& path) {
  const fs::path parent = path.parent_path();
  return std::string(kind) + ":" + (path.has_parent_path() ? display_path(parent) : std::string());
}

std::string always_label() {
  return i18n::pick("Oui, pour toute la conversation", "Yes, for the whole conversation");
}

std::string shorten(std::string_view text, std::size_t n) {
  std::string collapsed = util::collapse_white_space(text);
  if (util::count_chars(collapsed) <= n) return collapsed;
  return util::take_chars(collapsed, n) + "\u2026";
}

// ---- approvals

void Approvals::reset_if_other(Key conversation) {
  if (conversation == conversation_) return;
  conversation_ = conversation;
  approved_.clear();
  refusals_ = 0;
}

bool Approvals::is_approved(Key conversation, const std::string& approval) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  return approved_.count(approval) != 0;
}

void Approvals::approve(Key conversation, const std::string& approval) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  approved_.insert(approval);
}

bool Approvals::auto_allowed(Key conversation) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  return refusals_ < 3;
}

bool Approvals::note_refusal(Key conversation) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  ++refusals_;
  return refusals_ == 3;
}

Approvals& approvals() {
  static Approvals record;
  return record;
}

}  // namespace velorin::machine
