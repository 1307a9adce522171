#pragma once
// shell_bridge: desk events, page events, the question road, bubble choices, hiding, sign-in.
//
// What the desk event handler and showing or hiding the ghost need from the modules
// above them, installed once by lib::wire.
#include <functional>
#include <optional>
#include <string>

#include "util/wiring.h"

namespace velorin::shell_bridge {

struct Services {
  // Retitles the tray's show/hide item for the ghost shown or hidden.
  std::function<void(bool shown)> show_toggle_state = [](bool) {};
  // Cuts a playing intro short; whether one plays.
  std::function<void()> stop_intro = [] {};
  std::function<bool()> intro_playing = [] { return false; };
};
util::Wired<Services>& services();

}  // namespace velorin::shell_bridge
