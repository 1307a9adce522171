#pragma once
// Launch at startup: the system's own place for it (platform/autostart.h), and nowhere else.
#include <filesystem>
#include <optional>

namespace velorin::autostart {

// Whether the system starts the program at log-in.
bool is_enabled();

// Switches launch at log-in on or off for this executable, then returns the state read back.
bool set(bool on);

// The same for a given executable path. Without one nothing is written (an entry that
// starts nothing would only fail at every log-in) and the log says so.
bool set(bool on, const std::optional<std::filesystem::path>& executable);

}  // namespace velorin::autostart
