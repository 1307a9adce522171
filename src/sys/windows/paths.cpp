#include "sys/windows/paths.h"

#include <array>
#include <optional>
#include <system_error>
#include <vector>

#include "i18n/i18n.h"
#include "platform/env.h"
#include "platform/links.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::sys::windows {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

fs::path home_folder() {
  const auto value = platform::env_var(util::home_variable());
  return value ? util::path_from_utf8(*value) : fs::path();
}

std::string replace_braces(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

util::Error refuse(const char* fr, const char* en, std::string_view value) {
  return util::fail(replace_braces(i18n::pick(fr, en), value));
}

util::Error hidden_refusal(std::string_view text) {
  return refuse("« {} » : je ne touche pas aux dossiers cachés", "\"{}\": I don't touch hidden folders", text);
}

util::Error outside_refusal(std::string_view text) {
  return refuse("« {} » mène hors de ton dossier personnel", "\"{}\" leads outside your home folder", text);
}

util::Error special_name_refusal(std::string_view text) {
  return refuse("« {} » n'est pas un simple nom de fichier pour Windows : je n'y touche pas",
                "\"{}\" isn't a plain file name for Windows: I won't touch it", text);
}

// The components of path below base, when path starts with base component by component.
std::optional<std::vector<std::string>> parts_below(const fs::path& path, const fs::path& base, bool ignore_case) {
  if (!util::starts_with_components(path, base, ignore_case)) return std::nullopt;
  auto all = util::path_components(path);
  const auto skip = util::path_components(base).size();
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
}

// Checks the names below the home folder; the refusal when one is not a plain visible name.
std::optional<util::Error> check_names(const std::vector<std::string>& names, std::string_view text) {
  for (const auto& name : names) {
    const fs::path part = util::path_from_utf8(name);
    if (part.has_root_name() || part.has_root_directory() || name.empty() || name[0] == '.') {
      return hidden_refusal(text);
    }
    if (kWindowsNames) {
      const std::string stored = windows_stored_name(name);
      if (stored.empty() || stored[0] == '.') return hidden_refusal(text);
      if (is_windows_special_name(name)) return special_name_refusal(text);
    }
  }
  return std::nullopt;
}

// The path the file system will use: the nearest existing ancestor with every link and
// junction followed, with the rest appended as written. The system's error text when that
// ancestor cannot be read.
util::Result<fs::path> real_path(const fs::path& path, std::string_view text) {
  auto lead = platform::where_path_leads(path);
  if (!lead) return util::Error{lead.error()};
  // A link whose target does not exist: writing through it would create the target
  // wherever it points, so it cannot be judged here.
  if (lead->dangling) return outside_refusal(text);
  return lead->real;
}

struct Judged {
  fs::path lexical;
  fs::path real;
  fs::path home;
  fs::path real_home;
};

util::Result<Judged> judge(std::string_view text) {
  const fs::path home = home_folder();
  fs::path path;
  if (!text.empty() && text[0] == '~') {
    std::string_view rest = text.substr(1);
    while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    // The system's own joining rules: on Windows a rest starting with '\' keeps only the drive.
    path = rest.empty() ? home : home / util::path_from_utf8(rest);
  } else {
    path = util::path_from_utf8(text);
  }

  const auto below = parts_below(path, home, false);
  if (!below) {
    return refuse("« {} » n'est pas dans ton dossier personnel", "\"{}\" isn't in your home folder", text);
  }
  if (auto refusal = check_names(*below, text)) return *refusal;
  if (below->empty()) return util::fail(i18n::pick("pas le dossier personnel lui-même", "not the home folder itself"));

  auto real = real_path(path, text);
  if (!real) return util::Error{real.error()};
  const auto home_lead = platform::where_path_leads(home);
  const fs::path real_home = home_lead && !home_lead->dangling ? home_lead->real : home;
  const auto real_below = parts_below(*real, real_home, false);
  if (!real_below || real_below->empty()) return outside_refusal(text);
  // A link inside the home folder is judged like its target.
  if (auto refusal = check_names(*real_below, text)) return *refusal;
  return Judged{path, *real, home, real_home};
}

bool under_app_data(const fs::path& path, const fs::path& home) {
  if (home.empty()) return false;
  const auto below = parts_below(path, home, true);
  if (!below || below->empty()) return false;
  const std::string first = kWindowsNames ? windows_stored_name((*below)[0]) : (*below)[0];
  return util::lower_unicode(first) == "appdata";
}

bool launchable(const fs::path& path) {
  std::string name = util::path_to_utf8(path.filename());
  if (kWindowsNames) name = windows_stored_name(name);
  return has_launchable_extension(name);
}

}  // namespace

std::string windows_stored_name(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  return std::string(name.substr(0, end));
}

bool is_windows_special_name(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return true;
  // Windows also ignores trailing dots and blanks, and blanks before the extension.
  std::string base = windows_stored_name(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = util::lower_unicode(base);
  static const std::array<const char*, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* reserved : plain) {
    if (base == reserved) return true;
  }
  if (base.size() >= 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)) {
    const std::string_view number = std::string_view(base).substr(3);
    // The digits and the superscripts ¹ ² ³ that Windows also reserves.
    if ((number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
        number == "\xC2\xB2" || number == "\xC2\xB3") {
      return true;
    }
  }
  return false;
}

bool has_launchable_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = util::lower_unicode(name.substr(dot + 1));
  static const std::array<const char*, 25> windows_list = {
      "js",  "exe", "bat", "cmd", "com", "ps1", "vbs", "vbe", "jse", "wsf", "wsh", "msi",  "msp",
      "scr", "lnk", "url", "reg", "hta", "cpl", "dll", "inf", "pif", "jar", "psm1", "appref-ms"};
  for (const char* known : windows_list) {
    if (extension == known) return true;
  }
#ifndef _WIN32
  // Desktop entries and shell scripts start programs on a Linux desktop.
  if (extension == "desktop" || extension == "sh") return true;
#endif
  return false;
}

std::optional<fs::path> real_target(const fs::path& path) {
  auto real = real_path(path, "");
  if (!real) return std::nullopt;
  return *real;
}

util::Result<fs::path> resolve_home_path(std::string_view text) {
  auto judged = judge(text);
  if (!judged) return util::Error{judged.error()};
  return judged->lexical;
}

util::Result<fs::path> guard_write_path(std::string_view text) {
  auto judged = judge(text);
  if (!judged) return util::Error{judged.error()};
  const bool refused = under_app_data(judged->lexical, judged->home) ||
                       under_app_data(judged->real, judged->real_home) || launchable(judged->lexical) ||
                       launchable(judged->real);
  if (refused) {
    return refuse("{} pourrait se lancer tout seul plus tard : je ne l'écris pas",
                  "{} could start by itself later: I won't write it",
                  util::display_under_home(judged->lexical, judged->home));
  }
  return judged->lexical;
}

}  // namespace velorin::sys::windows
