#include "platform/linux/tray_icon.h"

#include <glib.h>

#include "platform/private_files.h"
#include "platform/protect.h"

namespace platform::tray::linux_tray {

std::string icon_file() {
  // The program's files are the user's alone, this one too: a folder only the user may
  // enter, and a file written whole, readable by its owner only (a link planted at the
  // path is replaced, not followed).
  const auto folder = private_folder(g_get_user_runtime_dir(), "velorin");
  if (!folder) return {};
  const auto file = *folder / "tray-icon.png";
  if (!write_private_file(file, std::string_view(reinterpret_cast<const char*>(kIconPng), kIconPngSize))) return {};
  return file.string();
}

}  // namespace platform::tray::linux_tray
