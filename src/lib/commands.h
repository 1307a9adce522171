#pragma once
// The nine commands through which the pages call the native side.
#include "platform/app.h"

namespace velorin::lib {

// Answers one page call; returns false when the name is not one of the nine.
bool invoke_handler(platform::app::PageCall call);

}  // namespace velorin::lib
