#pragma once
// Whether the user is busy with a full-screen program or a presentation.
#include <optional>

namespace platform {

// The user notification state as Windows numbers it (SHQueryUserNotificationState:
// 1 not present ... 7 app); nothing when the query fails. On Linux: 3 (a full-screen
// program) while the active window is full screen, else 5 (accepts notifications).
std::optional<int> user_notification_state();

}  // namespace platform
