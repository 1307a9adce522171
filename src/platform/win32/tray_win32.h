#pragma once
// A test entry into the Windows tray.
#include "platform/tray.h"

namespace platform::tray::win32_tray {

// What choosing the item in the popup does: a check item's mark flips, then the handler runs.
void click_for_tests(Handle handle);

}  // namespace platform::tray::win32_tray
