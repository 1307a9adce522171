#pragma once
// The ghost's spoken answers: the speech program `piper` turns a text into raw
// 16-bit mono samples at 22050 Hz, which are played on the default output while
// they arrive. Every speech can be cut at once by stop_speaking (voice.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/process.h"
#include "util/result.h"
#include "voice/audio_math.h"

namespace velorin::voice {

// The speech program in the voice data folder (whether it exists or not).
std::filesystem::path piper_exe();

struct PiperPaths {
  std::filesystem::path program;
  std::filesystem::path model;
};

// The program and the voice model of the UI language, when both are files.
std::optional<PiperPaths> piper_paths();

// The text as piper reads it: every line feed made a blank.
std::string piper_input(std::string text);

// piper's command line for a program and a model.
platform::ChildSettings piper_spec(const PiperPaths& paths);

// Reads a text aloud while piper produces it; returns when it has been played or cut.
void speak(const std::string& text);

// Thread body for speak (the answer endings start it for a spoken question).
void speak_thread(std::string text);

// The whole raw output of piper for a text (bytes of little-endian 16-bit samples),
// or nothing (logged) when piper is missing, fails, writes nothing or runs too long.
std::optional<std::string> synthesize_raw(const std::string& text);

// Plays raw bytes as synthesize_raw gives them; returns when played or cut.
void play_raw(std::string bytes);

// Opens the default output on a queue; the stream plays until it is dropped.
util::Result<std::unique_ptr<platform::audio::Stream>> open_output_stream(std::shared_ptr<PlaybackQueue> queue);

// Reads piper's output into the queue until its end, a read error or a cut; then
// marks the queue finished.
void feed_from_pipe(std::shared_ptr<PlaybackQueue> queue, std::uint64_t generation, std::shared_ptr<platform::Child> child);

// The same for bytes already in memory.
void feed_from_memory(std::shared_ptr<PlaybackQueue> queue, std::uint64_t generation, std::string bytes);

// Waits until the queue is drained (then 200 ms more for the device) or the speech
// generation moves on.
void wait_playback(PlaybackQueue& queue, std::uint64_t generation);

// Time limits of the speech program: a spoken answer and a synthesis.
inline constexpr std::chrono::minutes kSpeakLimit{10};
inline constexpr std::chrono::minutes kSynthesizeLimit{2};

}  // namespace velorin::voice
