#pragma once
// Speech: what the rest of the program asks of the voice.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorin::voice {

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
