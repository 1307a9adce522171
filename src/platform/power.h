#pragma once
// The system's power status.
#include <optional>

namespace platform {

// Whether the system's battery saver is on: the SystemStatusFlag of Windows'
// GetSystemPowerStatus (1 = on). Nothing when the status cannot be read.
std::optional<bool> battery_saver_on();

}  // namespace platform
