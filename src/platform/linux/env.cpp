/*
 * Gives access to environment variables, the XDG base folders, the program search path and the
 * running executable's own path. The folder and search functions read their variables through
 * env_var, so a value that is not valid UTF-8 counts as unset for them too.
 */
#include "platform/env.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "util/utf.h"

namespace platform {
namespace {

std::optional<std::filesystem::path> xdg_home(const char* variable, const char* fallback_under_home) {
  // XDG folders must be absolute; a relative value is ignored as the XDG rules say.
  if (const auto value = env_var(variable); value && !value->empty() && (*value)[0] == '/')
    return util::path_from_utf8(*value);
  if (const auto home = env_var("HOME"); home && !home->empty()) return util::path_from_utf8(*home) / fallback_under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> env_var(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!util::is_valid_utf8(text)) return std::nullopt;
  return text;
}

void set_env_var(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::optional<std::filesystem::path> default_local_base() { return xdg_home("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> default_roaming_base() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

bool program_on_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::string list = env_var("PATH").value_or("");
  std::size_t start = 0;
  // For "/usr/bin:/bin" (13 characters) the first item ends at 8 and the next starts at 9. No
  // further colon is found, so the end is capped at 13, and start becomes 14, which stops the
  // loop.
  while (start <= list.size()) {
    const auto end = std::min(list.find(':', start), list.size());
    // An empty item is the current folder, which a shell in another folder does not share.
    const std::string folder = list.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    const std::filesystem::path file = util::path_from_utf8(folder) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::optional<std::filesystem::path> executable_path() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long path without saying so and adds no terminator. A result that fills the
    // buffer may be cut, so it is read again with twice the room.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
