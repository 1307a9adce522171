#pragma once
// What the question road needs from the rest of the program, and the requests its
// endings hand on; lib::wire installs the real services.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/actions.h"
#include "agent/screen.h"
#include "agent/turn.h"
#include "brain/ask.h"
#include "shell_bridge/frame.h"
#include "util/wiring.h"

namespace velorin::shell_bridge {

using Clock = std::chrono::steady_clock;

// What the actions ending hands to the action runner.
struct ActionRequest {
  std::vector<agent::DeskAction> actions;
  brain::PointedAnswer answer;  // waits to be shown ahead of the first question or the summary
  std::optional<agent::Shot> shot;
  std::pair<bool, std::optional<std::uint64_t>> live;
  std::string title, program;  // the foreground window, read now
  std::string task;
  bool with_screenshot = false;
  std::uint64_t generation = 0;  // the question's; a newer question ends the run
};

struct FormRequest {
  std::vector<agent::FormAction> steps;
  std::vector<agent::ScreenElement> elements;
  std::pair<bool, std::optional<std::uint64_t>> live;
  bool button_offered = false;
  std::string window;  // the window whose controls were listed; steps act on it only
};

struct QuestionServices {
  // The overlay's question counter (read it; bump it, getting the new value) and its
  // sent-away flag (default: the overlay's own).
  std::function<std::uint64_t()> question_generation;
  std::function<std::uint64_t()> next_question_generation;
  std::function<bool()> dismissed;
  std::function<void(bool away)> set_dismissed;

  // Sending the ghost away (go-away phrase) and bringing it back (any other question:
  // stamp the activity, bump the visibility generation, show the ghost).
  std::function<void()> send_away;
  std::function<void()> bring_back;

  // Start of a question: bump the intro's generation and, when it was playing, stop
  // its speech and send "intro" with null; stop any speech; hide the outline; send an
  // event without payload ("thinking").
  std::function<void()> cut_intro;
  std::function<void()> stop_speaking;
  std::function<void()> hide_outline;
  std::function<void(const std::string& event)> emit_unit;

  // Route.
  std::function<bool()> guide_mode;
  std::function<std::pair<bool, std::optional<std::uint64_t>>()> live_conversation;  // default: the store's
  std::function<bool(bool live, std::optional<std::uint64_t> id)> form_approved;     // absent: never
  std::function<brain::ScreenNeed(const std::string& question)> needs_screen;       // default: the brain's

  // Screen. Before either is read: until the window the user asked about is back in
  // front (bounded), so that neither reads the program's own prompt.
  std::function<void()> await_user_window;
  std::function<util::Result<agent::Shot>()> capture_screen;
  std::function<void()> after_capture;  // once the controls are read too
  std::function<agent::ScreenSnapshot()> snapshot;  // absent: empty snapshot; runs on its own thread
  // How long the question waits for that walk before it goes on without the controls.
  std::chrono::milliseconds controls_wait{1500};
  std::function<std::optional<PhysicalFrame>()> window_frame;
  std::function<std::optional<MonitorPlace>(std::int32_t x, std::int32_t y)> monitor_at;
  std::function<std::pair<std::string, std::string>()> foreground_window;  // (title, program)
  std::function<void(const agent::Shot& shot)> discard_shot;              // default: delete the file

  // Turn.
  std::function<util::Result<agent::TurnResult>(const std::string& question, const std::string& pipeline_text,
                                                const std::optional<agent::Shot>& shot)>
      run_turn;  // default: agent::run_turn
  std::function<std::string()> brain_name;  // default: the brain's

  // Answers.
  std::function<void(const brain::PointedAnswer& answer, const std::optional<agent::Shot>& shot,
                     const std::optional<std::string>& confirm)>
      show;
  std::function<void(const std::string& error)> show_error;  // "answer" with {"error": text}
  std::function<void(const agent::DeskRect& rect)> outline;
  std::function<void(const std::string& text)> speak;  // a spoken question's answer, detached

  // What answers start; absent while the program cannot do it yet.
  std::function<std::optional<std::string>(const ActionRequest& request)> run_actions;
  std::function<void(const FormRequest& request)> fill_form;
  std::function<void()> start_watch;

  // Time.
  std::function<void(std::chrono::milliseconds)> sleep;  // default: this thread sleeps
  std::function<Clock::time_point()> now;               // default: the steady clock
};

// The services of the question road; the defaults run it alone (the real brain, no
// screen, nothing shown).
util::Wired<QuestionServices>& question_services();

}  // namespace velorin::shell_bridge
