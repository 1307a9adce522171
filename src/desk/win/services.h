#pragma once
// What the desk needs from the modules above it, installed once by lib::wire.
#include <functional>
#include <string>

#include "desk/win/desk_event.h"
#include "util/wiring.h"

namespace velorin::desk::win {

struct Services {
  // The desk event handler: runs one event on the calling worker or one-event thread.
  std::function<void(const DeskEvent& event)> handle_event = default_handle_event;
  // Runs on the posting thread as a typed question is queued: the question before it,
  // still waiting for a slow answer or a confirmation, is superseded so that the worker
  // is free for the new one at once.
  std::function<void()> question_posted = [] {};

  // Without a handler the event is logged and dropped.
  static void default_handle_event(const DeskEvent& event);
};
util::Wired<Services>& services();

}  // namespace velorin::desk::win
