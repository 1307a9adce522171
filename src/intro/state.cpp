#include "intro/state.h"

#include "shell_bridge/events.h"
#include "voice/voice.h"

namespace velorin::intro {

std::atomic<std::uint64_t> generation{0};
std::atomic<bool> playing{false};

void stop() {
  generation.fetch_add(1);
  if (playing.exchange(false)) {
    voice::stop_speaking();
    shell_bridge::emit_json("intro", nullptr);
  }
}

}  // namespace velorin::intro
