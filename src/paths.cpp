/*
 * Finds the two data folders from the environment, then prepares folders and writes files below
 * them. Saving goes through prepare_folder, which works out both bases again on each call.
 */
#include "paths.h"

#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/protect.h"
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

void prepare_folder(const std::filesystem::path& folder) {
  for (const auto& base : {local_dir(), roaming_dir()}) {
    const auto below = folder.lexically_normal().lexically_relative(base.lexically_normal());
    // The relative path is empty when the roots differ and starts with ".." outside this base. For
    // base /a/Velorin, /a/Velorin/x/y gives x/y, so Velorin, x and y are made in turn, parents
    // first.
    if (below.empty() || *below.begin() == "..") continue;
    auto step = base;
    platform::make_private_folder(step);
    for (const auto& part : below) {
      if (part == ".") continue;
      step /= part;
      platform::make_private_folder(step);
    }
    return;
  }
  // Below neither base, only the folder itself is handed over, not its parents.
  platform::make_private_folder(folder);
}

util::Result<void> save_private(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) prepare_folder(file.parent_path());
  return platform::write_private_file(file, bytes);
}

}  // namespace velorin::paths
