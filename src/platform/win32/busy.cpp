/*
 * Asks the shell for the user's notification state and turns it into a yes or no; the mapping
 * takes a plain optional number, so it works without the shell call.
 */
#include "platform/busy.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/busy_state.h"

namespace platform {

namespace win32 {

bool busy_notification_state(std::optional<int> state) {
  // An empty state is not busy, so a failed query ends as false.
  return state && (*state == QUNS_BUSY || *state == QUNS_RUNNING_D3D_FULL_SCREEN || *state == QUNS_PRESENTATION_MODE);
}

}  // namespace win32

bool user_busy() {
  QUERY_USER_NOTIFICATION_STATE state = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);
  if (FAILED(SHQueryUserNotificationState(&state))) return win32::busy_notification_state(std::nullopt);
  return win32::busy_notification_state(static_cast<int>(state));
}

}  // namespace platform
