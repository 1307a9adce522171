#pragma once
#include "desk/win/desk_event.h"

namespace velorin::shell_bridge {

// Handles one desk event on the calling thread.
void handle_desk_event(DeskEvent event);

// A typed or spoken question, run on the calling thread until it is over.
void submit_question(const std::string& text, bool spoken);

}  // namespace velorin::shell_bridge
