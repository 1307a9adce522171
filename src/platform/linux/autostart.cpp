// Launch at log-in on a Linux desktop: the XDG autostart entry "velorin.desktop" in
// the config home's autostart folder.
#include "platform/autostart.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/env.h"
#include "util/utf.h"

namespace platform::autostart {
namespace {

std::optional<std::filesystem::path> entry_file() {
  const auto base = default_roaming_base();
  if (!base) return std::nullopt;
  return *base / "autostart" / "velorin.desktop";
}

// Desktop-entry quoting of one argument: inside double quotes, the characters
// " ` $ and \ are escaped with a backslash.
std::string desktop_quote(const std::string& argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// An entry counts when it has a command and is not switched off.
bool entry_enabled(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return false;
  bool has_exec = false;
  bool enabled = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "Exec") {
      has_exec = true;
    } else if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      enabled = false;
    }
  }
  return has_exec && enabled;
}

}  // namespace

bool is_enabled() {
  const auto file = entry_file();
  return file && entry_enabled(*file);
}

util::Status enable(const std::filesystem::path& executable) {
  const auto file = entry_file();
  if (!file) return util::fail("no configuration folder (HOME and XDG_CONFIG_HOME unset)");
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  // Written whole: the session manager never reads half an entry.
  auto temp = *file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velorin\n"
           // The session shows the comment in the user's language: English by
           // default, French through the localised key.
           "Comment=Desktop AI companion\n"
           "Comment[fr]=Mascotte IA de bureau\n"
        << "Exec=" << desktop_quote(util::path_to_utf8(executable)) << "\n"
        << "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"
           // The menu without a tray: the running program pops it up at the pointer.
           "Actions=menu;\n"
           "\n"
           "[Desktop Action menu]\n"
           "Name=Menu\n"
           "Name[fr]=Menu\n"
        << "Exec=" << desktop_quote(util::path_to_utf8(executable)) << " --menu\n";
    out.flush();
    if (!out) {
      const std::string error = std::strerror(errno);
      std::filesystem::remove(temp, ec);
      return util::fail(error);
    }
  }
  std::filesystem::rename(temp, *file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return util::fail(ec.message());
  }
  return {};
}

util::Status disable() {
  const auto file = entry_file();
  if (!file) return {};
  std::error_code ec;
  std::filesystem::remove(*file, ec);
  if (ec) return util::fail(ec.message());
  return {};
}

}  // namespace platform::autostart
