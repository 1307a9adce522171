#pragma once
// Launch at startup: the value "Velorin" of the user's Run key, and nowhere else.
namespace velorin::autostart {

// True when the Run key holds "Velorin" with a text type.
bool is_enabled();

// Writes (on) or deletes (off) the value, then returns the state read back.
bool set(bool on);

}  // namespace velorin::autostart
