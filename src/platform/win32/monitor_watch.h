#pragma once
// The monitor list is read once and kept until the system reports a new screen layout:
// a hidden top-level window of its own receives the display broadcasts
// (WM_DISPLAYCHANGE, WM_DPICHANGED), and the page windows pass on their own WM_DPICHANGED.
#include <windows.h>

#include <cstdint>

namespace platform::win32 {

// Marks the kept list as old: the next reading asks the system again.
void monitors_changed();

// How many layout changes were reported since start.
std::uint64_t monitor_changes();

// The hidden window that receives the broadcasts (started on first use); null when it
// could not be made, and then every reading asks the system.
HWND display_watch_window();

}  // namespace platform::win32
