#pragma once
// The commands through which the pages call the native side.
#include "platform/app.h"

namespace velorin::lib {

// Answers one page call; returns false when the name is not one of them.
bool invoke_handler(platform::app::PageCall call);

// Whether the overlay page has loaded and asked where the pointer is (its scripts run).
bool overlay_ready();

}  // namespace velorin::lib
