#pragma once
// What the user did with the shortcuts and the small windows, plus the full-screen
// state, handed off the main thread.
#include <memory>
#include <string>
#include <variant>

#include "util/channel.h"

namespace velorin {

namespace desk_event {
struct Fullscreen {
  bool busy = false;
};
struct Summon {};
struct PromptClosed {
  std::string mode;
};
struct Feedback {
  std::string text;
};
struct Login {
  std::string mode;
  std::string text;
};
struct Submit {
  std::string text;
};
struct Voice {};
struct ToggleHide {};
}  // namespace desk_event

using DeskEvent = std::variant<desk_event::Fullscreen, desk_event::Summon, desk_event::PromptClosed,
                               desk_event::Feedback, desk_event::Login, desk_event::Submit, desk_event::Voice,
                               desk_event::ToggleHide>;

namespace desk::win {

using EventQueue = util::Channel<DeskEvent>;

// Typed questions, voice input and sign-in steps go to their own worker, in order;
// every other event is handled on a fresh thread. Never blocks.
void post_event(DeskEvent event);

// Stores the three worker queues (question, voice, sign-in) once; later stores are dropped.
bool set_event_workers(std::shared_ptr<EventQueue> question, std::shared_ptr<EventQueue> voice,
                       std::shared_ptr<EventQueue> sign_in);

// Body of a worker thread: handles its queue's events one at a time, forever.
[[noreturn]] void event_worker_loop(std::shared_ptr<EventQueue> queue);

// Body of a one-event thread.
void dispatch_event(DeskEvent event);

}  // namespace desk::win
}  // namespace velorin
