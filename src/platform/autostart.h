#pragma once
// Launch at log-in, as the system keeps it: on Windows the value "Velorin" of the
// user's Run key; on Linux the XDG autostart entry "velorin.desktop".
#include <filesystem>

#include "util/result.h"

namespace platform::autostart {

// Whether the system starts "Velorin" at log-in (whatever copy of the program it names).
bool is_enabled();

// Makes the system start this executable at log-in; the error is the system's text.
util::Status enable(const std::filesystem::path& executable);

// Stops the system from starting the program at log-in; nothing to remove is fine.
util::Status disable();

}  // namespace platform::autostart
