/*
 * Keeps one record behind a mutex; it is copied whole both ways, so a flag never pairs with
 * another turn's conversation number.
 */
#include "shell_bridge/last_turn.h"

#include <mutex>

namespace velorin::shell_bridge {
namespace {

std::mutex turn_screen_lock;
TurnScreen turn_screen;

}  // namespace

TurnScreen last_turn_screen() {
  std::lock_guard<std::mutex> guard(turn_screen_lock);
  return turn_screen;
}

void set_last_turn_screen(TurnScreen value) {
  std::lock_guard<std::mutex> guard(turn_screen_lock);
  turn_screen = value;
}

}  // namespace velorin::shell_bridge
