/*
 * Holds the run counter and the speaking flag as atomics, so the thread playing the intro and the
 * one cutting it need no lock.
 */
#include "intro/state.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "page_events/page_events.h"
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
  // The exchange lets just one of several simultaneous stops send the null event.
  if (speaking.exchange(false)) {
    voice::stop_speaking();
    page_events::emit(page_events::Id::intro, nullptr);
  }
}

}  // namespace velorin::intro
