#pragma once
// The commands through which the pages call the native side.
#include <chrono>

#include "platform/app.h"

namespace velorin::lib {

// Answers one page call; returns false when the name is not one of them.
bool invoke_handler(platform::app::PageCall call);

// Whether the overlay page has loaded and said that it listens (its scripts run).
bool overlay_ready();

// Waits until the overlay page is ready (its first frame follows at once), at most `limit`;
// whether it is.
bool wait_overlay_ready(std::chrono::milliseconds limit);

}  // namespace velorin::lib
