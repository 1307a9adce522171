/*
 * Stores on/off settings on disk with nothing cached, so the next is_on sees any change.
 */
#include "markers.h"

#include <fstream>
#include <system_error>

#include "paths.h"

namespace velorin::markers {

bool is_on(const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as on.
  return std::filesystem::symlink_status(paths::roaming_dir() / name, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

void set(const std::string& name, bool on) {
  const std::filesystem::path dir = paths::roaming_dir();
  std::error_code ec;
  if (on) {
    (void)paths::save_private(dir / name, "");
  } else {
    std::filesystem::remove(dir / name, ec);
  }
}

}  // namespace velorin::markers
