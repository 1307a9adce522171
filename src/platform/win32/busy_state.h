#pragma once
// The Windows user notification states that count as busy (for the busy seam and its test).
#include <optional>

namespace platform::win32 {

// SHQueryUserNotificationState's answer, none when the query failed: busy for "busy"
// (2), "full-screen program" (3) and "presentation" (4).
bool busy_notification_state(std::optional<int> state);

}  // namespace platform::win32
