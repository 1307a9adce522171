#include "platform/linux/tray_icon.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstring>

namespace platform::tray::linux_tray {

std::string icon_file() {
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/velorin";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return {};
  const std::string file = folder + "/tray-icon.png";
  gchar* old = nullptr;
  gsize old_size = 0;
  const bool same = g_file_get_contents(file.c_str(), &old, &old_size, nullptr) && old_size == kIconPngSize &&
                    std::memcmp(old, kIconPng, kIconPngSize) == 0;
  g_free(old);
  // Written to a temporary file and renamed, so a link planted at the path is replaced, not followed.
  if (!same && !g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(kIconPng),
                                    static_cast<gssize>(kIconPngSize), nullptr))
    return {};
  return file;
}

}  // namespace platform::tray::linux_tray
