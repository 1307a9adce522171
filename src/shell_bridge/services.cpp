#include "shell_bridge/services.h"

namespace velorin::shell_bridge {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{
      .show_toggle_state = [](bool) {},
      .stop_intro = [] {},
      .intro_playing = [] { return false; },
  });  // outlives every thread
  return *wired;
}

}  // namespace velorin::shell_bridge
