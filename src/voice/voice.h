#pragma once
// Speech: what the rest of the program asks of the voice.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/wiring.h"

namespace velorin::voice {

// What the voice needs from above: sending an event to every page.
struct Services {
  std::function<void(const std::string& event, const nlohmann::json& payload)> emit;
};
util::Wired<Services>& services();

// Counts stops of speech; every speaker polls it.
extern std::atomic<std::uint64_t> speech_generation;

// Stops any speech at once.
void stop_speaking();

// The speech samples for a text (16-bit mono at 22050 Hz), or nothing when speech
// output is not available.
std::optional<std::vector<std::int16_t>> synthesize(const std::string& text);

// Plays speech samples on the default output, until done or stopped.
void play_pcm(std::vector<std::int16_t> samples);

// The voice shortcut: starts or stops listening.
void toggle_listening();

}  // namespace velorin::voice
