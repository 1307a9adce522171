#pragma once
// The voice shortcut: the first press starts the microphone, the next one stops it,
// has the recording transcribed by whisper-cli and asks the transcript as a spoken
// question. A press that finds the voice files missing starts their install instead.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "voice/install.h"
#include "voice/recording.h"
#include "voice/voice.h"

namespace velorin::voice {

// What the voice question needs from the rest of the program, handed in by the caller.
// Every member has a default (nothing happens, or the text only reaches the log), so
// each one can be called as it is.
struct ListenServices {
  std::function<void()> touch_activity = [] {};
  // The intro's stop rule: moves its generation on and, when it was speaking, stops
  // the speech and tells the page ("intro" with null).
  std::function<void()> stop_intro = [] {};
  // A line in the bubble.
  std::function<void(const std::string& text)> show_bubble = Services::default_show_bubble;
  // The failed answer: the event "answer" with {"error": text}.
  std::function<void(const std::string& text)> answer_error = Services::default_show_bubble;
  // Hands the transcript to the question road with its spoken flag set; returns when
  // that question has run.
  std::function<void(const std::string& transcript)> submit_spoken_question = Services::default_submit_spoken_question;
  // Starts the install of the voice files (not waited for).
  std::function<void(std::function<void(const std::string&)> show_bubble)> start_install = install_thread;
  // The most sound one recording keeps (shorter in tests); the bubble says when it cut.
  std::chrono::milliseconds recording_limit = kMaxRecording;
};

// One press of the shortcut; runs on the voice worker, one press after another.
void toggle_listening(const ListenServices& services);

// The folder for the recording: "velorin" in XDG_RUNTIME_DIR when set, else in the
// user's temporary folder; created for the user only.
std::filesystem::path recording_folder_base();

// whisper-cli may run this long on one recording before it is stopped.
inline constexpr std::chrono::minutes kTranscribeLimit{3};

}  // namespace velorin::voice
