#include "platform/busy.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

std::optional<int> user_notification_state() {
  QUERY_USER_NOTIFICATION_STATE state = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);
  if (FAILED(SHQueryUserNotificationState(&state))) return std::nullopt;
  return static_cast<int>(state);
}

}  // namespace platform
