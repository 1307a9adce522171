#include "platform/env.h"

#include <unistd.h>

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

std::optional<std::filesystem::path> executable_path() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
