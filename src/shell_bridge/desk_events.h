#pragma once
#include "desk/win/desk_event.h"

namespace velorin::shell_bridge {

// Handles one desk event on the calling thread.
void handle_desk_event(DeskEvent event);

}  // namespace velorin::shell_bridge
