#include "machine/gate.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <type_traits>

#include "i18n/i18n.h"
#include "machine/helpers.h"
#include "machine/target_names.h"
#include "platform/text_forms.h"
#include "sys/windows/paths.h"
#include "sys/windows/settings.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/text.h"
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

bool launchable_target(std::string_view target) {
  std::string name = last_name(util::trim_unicode(target));
#ifdef _WIN32
  name = sys::windows::windows_stored_name(name);
#endif
  return sys::windows::has_launchable_extension(name);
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
// run.sh; an override turns "exe.txt" around on screen). A name, path or target holds
// no invisible character either (a zero-width space, a direction mark, a variation
// selector, a Hangul filler, a line separator): "run.sh" followed by U+200B shows as
// run.sh, is another file, and slips past every rule that reads its extension. Typed
// text and file content may hold tabs and line breaks, and the joiners and selectors
// that emoji and scripts are written with, which are meant there.
bool is_hidden_character(char32_t c, bool body) {
  if (body && (c == U'\t' || c == U'\n' || c == U'\r')) return false;
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
    return true;
  return !body && util::is_invisible(c);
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
  if (runs_typed_text(context.program, context.title)) {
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
  if (runs_typed_text(context.program, context.title) && !keys.combo.empty()) {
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
  const auto text = sources.last_undoable();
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

util::Result<PreparedAction> check_action(agent::DeskAction action, const ActionContext& context,
                                          const GateSources& sources) {
  if (auto hidden = refuse_hidden_characters(action)) return std::move(*hidden);
  if (const auto rule = matching_rule(read_deny_list(), action, sources.known_apps)) {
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

}  // namespace velorin::machine
