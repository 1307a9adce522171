#include "intro/state.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "shell_bridge/events.h"
#include "voice/voice.h"

namespace velorin::intro {

namespace {

std::atomic<std::uint64_t> runs{0};
std::atomic<bool> speaking{false};

}  // namespace

std::uint64_t generation() { return runs.load(); }
std::uint64_t next_generation() { return runs.fetch_add(1) + 1; }
bool playing() { return speaking.load(); }
void set_playing(bool on) { speaking.store(on); }

void stop() {
  runs.fetch_add(1);
  if (speaking.exchange(false)) {
    voice::stop_speaking();
    shell_bridge::emit_json("intro", nullptr);
  }
}

}  // namespace velorin::intro
