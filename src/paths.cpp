#include "paths.h"

#include <optional>
#include <string>

#include "platform/env.h"
#include "util/utf.h"

namespace velorin::paths {
namespace {

std::filesystem::path data_dir(const char* variable, const std::optional<std::filesystem::path>& fallback) {
  if (const auto value = platform::env_var(variable)) return util::path_from_utf8(*value) / "Velorin";
  if (fallback) return *fallback / "Velorin";
  return "Velorin";
}

}  // namespace

std::filesystem::path local_dir() { return data_dir("LOCALAPPDATA", platform::default_local_base()); }

std::filesystem::path roaming_dir() { return data_dir("APPDATA", platform::default_roaming_base()); }

}  // namespace velorin::paths
