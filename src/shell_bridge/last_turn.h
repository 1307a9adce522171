#pragma once
// What the last turn left for the next question of the same conversation: whether it
// went with a screenshot.
#include <cstdint>

namespace velorin::shell_bridge {

struct TurnScreen {
  bool screenshot = false;
  std::uint64_t conversation = 0;
};
TurnScreen last_turn_screen();
void set_last_turn_screen(TurnScreen value);

}  // namespace velorin::shell_bridge
