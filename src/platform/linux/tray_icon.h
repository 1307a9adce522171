#pragma once
// The tray icon's image on Linux, and a test entry into the tray.
#include <cstddef>
#include <string>

#include "platform/tray.h"

namespace platform::tray::linux_tray {

// The icon built into the program (icons/32x32.png).
extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

// The built-in icon written to a file of the user's runtime folder, whose path a
// StatusNotifier host can load; empty when it cannot be written.
std::string icon_file();

// Activates a menu item as a click in the panel would; main thread only.
bool activate_for_tests(Facility& facility, Handle handle);

}  // namespace platform::tray::linux_tray
