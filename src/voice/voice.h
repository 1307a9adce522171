#pragma once
// Speech: what the rest of the program asks of the voice.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/wiring.h"

namespace velorin::voice {

// What the voice question needs from above: the activity clock, the intro, the bubble
// and the question road. Members left out keep their defaults (nothing happens; the
// bubble line and the question only reach the log).
struct Services {
  std::function<void()> touch_activity = [] {};
  // The intro's stop rule: moves its generation on and, when it was speaking, stops
  // the speech and sends "intro" with null.
  std::function<void()> stop_intro = [] {};
  // A line in the bubble (a Reply without point, screenshot or confirmation).
  std::function<void(const std::string& text)> show_bubble = default_show_bubble;
  // The transcript as a spoken question; returns when that question has run.
  std::function<void(const std::string& transcript)> submit_spoken_question = default_submit_spoken_question;

  static void default_show_bubble(const std::string& text);
  static void default_submit_spoken_question(const std::string& transcript);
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

// The voice shortcut: starts or stops listening (listening.h), with the services above.
void toggle_listening();

}  // namespace velorin::voice
