#include "platform/power.h"

#include <windows.h>

namespace platform {

std::optional<bool> battery_saver_on() {
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status)) return std::nullopt;
  // The fourth byte is SystemStatusFlag (this SDK still names it Reserved1): 1 while
  // the battery saver is on.
  return status.Reserved1 == 1;
}

}  // namespace platform
