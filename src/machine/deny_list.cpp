#include "machine/deny_list.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "desk/win/input/keys.h"
#include "i18n/i18n.h"
#include "machine/helpers.h"
#include "machine/target_names.h"
#include "paths.h"
#include "sys/windows/paths.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::machine {
namespace fs = std::filesystem;
namespace da = agent::desk_action;
namespace {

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

// A name folded the app way, trimmed.
std::string folded_name(std::string_view name) { return util::trim_unicode(sys::windows::fold_app_name(name)); }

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

// Every name an app goes by: its display name, the stem of its AppID (as the opener finds
// it by), the AppID itself and its program's name, folded.
void add_app_names(std::set<std::string>& names, const sys::windows::StartApp& app) {
  for (const std::string& name : {app.Name, sys::windows::app_id_stem(app.AppID), app.AppID, app.Executable}) {
    if (std::string folded = folded_name(name); !folded.empty()) names.insert(std::move(folded));
  }
}

// The installed apps, read once for one rule check.
class LazyApps {
 public:
  explicit LazyApps(const AppList& source) : source_(source) {}
  const std::vector<sys::windows::StartApp>& get() {
    if (!apps_) apps_ = source_ ? source_() : std::vector<sys::windows::StartApp>();
    return *apps_;
  }

 private:
  const AppList& source_;
  std::optional<std::vector<sys::windows::StartApp>> apps_;
};

// The names a rule's value stands for: the value itself, a launcher file's stem ("code.exe"
// is code), and every name of each app known exactly by one of these (its display name,
// AppID stem, AppID or program), so that "appli bloc-notes" also stops notepad.exe. Never
// an app whose name merely holds the value as a word: "appli studio" is no rule against
// "Visual Studio Code".
std::set<std::string> rule_names(std::string_view value, LazyApps& apps) {
  std::set<std::string> names;
  const std::string trimmed = util::trim_unicode(value);
  if (std::string folded = folded_name(trimmed); !folded.empty()) names.insert(std::move(folded));
  const std::string file = last_name(trimmed);
  if (file.find('.') != std::string::npos && is_app_file_name(file)) {
    if (std::string stem = folded_name(sys::windows::app_id_stem(trimmed)); !stem.empty()) names.insert(std::move(stem));
  }
  const std::set<std::string> written = names;
  for (const auto& app : apps.get()) {
    std::set<std::string> own;
    add_app_names(own, app);
    if (std::any_of(own.begin(), own.end(), [&](const std::string& n) { return written.count(n) != 0; })) {
      names.insert(own.begin(), own.end());
    }
  }
  return names;
}

// The names of what an Open of a bare name starts: the name as written, and every name of
// the app the opener will find for it (by name or AppID stem, else by a word of its name:
// whatever app it opens, that app's rules hold).
std::set<std::string> target_names(std::string_view target, LazyApps& apps) {
  std::set<std::string> names;
  const std::string query = folded_name(target);
  if (!query.empty()) names.insert(query);
  if (auto app = sys::windows::match_start_app(sys::windows::fold_app_name(util::trim_unicode(target)), apps.get())) {
    add_app_names(names, *app);
  }
  return names;
}

bool app_rule_matches(std::string_view value, std::string_view target, LazyApps& apps) {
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
    const auto rule = rule_names(value, apps);
    const std::string stem = folded_name(file_stem(util::path_from_utf8(file)));
    const std::string whole = folded_name(file);
    return rule.count(stem) != 0 || rule.count(whole) != 0;
  }
  const auto rule = rule_names(value, apps);
  const auto opened = target_names(target, apps);
  return std::any_of(opened.begin(), opened.end(), [&](const std::string& name) { return rule.count(name) != 0; });
}

bool rule_matches(const DenyRule& rule, const agent::DeskAction& action, LazyApps& apps) {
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

}  // namespace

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
                                      const AppList& app_list) {
  LazyApps apps(app_list);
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

}  // namespace velorin::machine
