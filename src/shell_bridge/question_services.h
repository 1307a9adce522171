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
#include "uia/snapshot.h"
#include "util/result.h"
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

// Every member has a default, so a set built from `QuestionServices{}` (or with
// designated initializers) runs the road on its own: the real brain and the lower
// modules, no screenshot, no window walk, answers in the bubble, no actions run.
// lib::wire replaces only what comes from above (the intro, the tray, the capture and
// the walk, the action and form runners).
struct QuestionServices {
  // The overlay's question counter (read it; bump it, getting the new value) and its
  // sent-away flag.
  std::function<std::uint64_t()> question_generation = default_question_generation;
  std::function<std::uint64_t()> next_question_generation = default_next_question_generation;
  std::function<bool()> dismissed = default_dismissed;
  std::function<void(bool away)> set_dismissed = default_set_dismissed;

  // Sending the ghost away (go-away phrase) and bringing it back (any other question:
  // stamp the activity, bump the visibility generation, show the ghost).
  std::function<void()> send_away = default_send_away;
  std::function<void()> bring_back = default_bring_back;

  // Start of a question: bump the intro's generation and, when it was playing, stop
  // its speech and send "intro" with null (default: nothing, no intro runs); stop any
  // speech; hide the outline. The overlay then hears "thinking".
  std::function<void()> cut_intro = [] {};
  std::function<void()> stop_speaking = default_stop_speaking;
  std::function<void()> hide_outline = default_hide_outline;

  // Route.
  std::function<bool()> guide_mode = [] { return false; };
  std::function<std::pair<bool, std::optional<std::uint64_t>>()> live_conversation = default_live_conversation;
  std::function<bool(bool live, std::optional<std::uint64_t> id)> form_approved = default_form_approved;
  std::function<brain::ScreenNeed(const std::string& question)> needs_screen = default_needs_screen;

  // Screen. Before either is read: until the window the user asked about is back in
  // front (bounded), so that neither reads the program's own prompt.
  std::function<void()> await_user_window = [] {};
  std::function<util::Result<agent::Shot>()> capture_screen = default_capture_screen;  // none: a failure
  std::function<void()> after_capture = [] {};  // once the controls are read too
  // The window's controls; runs on its own thread (default: none).
  std::function<agent::ScreenSnapshot()> snapshot = [] { return agent::ScreenSnapshot{}; };
  // How long the question waits for that walk once the picture is taken: the walk's own
  // budget and the one slow call it may overrun it by. A walk still running then is
  // given up, and the picture stays on the machine as for a password on screen.
  std::chrono::milliseconds controls_wait = uia::kWalkWait;
  std::function<std::optional<MonitorPlace>(std::int32_t x, std::int32_t y)> monitor_at = default_monitor_at;
  // Read once per look: each reading of the system's windows costs round trips to a display
  // that may be busy drawing.
  std::function<FrontWindow()> front_window = default_front_window;
  std::function<void(const agent::Shot& shot)> discard_shot = default_discard_shot;  // deletes the file

  // Turn: nothing when the watch said the answer is no longer wanted (it left no trace).
  std::function<std::optional<util::Result<agent::TurnResult>>(
      const std::string& question, const std::string& pipeline_text, const std::optional<agent::Shot>& shot,
      const agent::TurnWatch& watch)>
      run_turn = default_run_turn;
  std::function<std::string()> brain_name = default_brain_name;

  // Answers.
  std::function<void(const brain::PointedAnswer& answer, const std::optional<agent::Shot>& shot,
                     const std::optional<std::string>& confirm)>
      show = default_show;
  std::function<void(const std::string& error)> show_error = default_show_error;  // "answer" with {"error": text}
  std::function<void(const agent::DeskRect& rect)> outline = default_outline;
  std::function<void(const std::string& text)> speak = default_speak;  // a spoken question's answer, detached

  // What answers start. Alone, the road shows an answer's actions without running them
  // and leaves form steps undone (both logged); the guide watcher is the real one.
  // The summary when every action ran, else why not (util::Result's error).
  std::function<util::Result<std::string>(const ActionRequest& request)> run_actions = default_run_actions;
  std::function<void(const FormRequest& request)> fill_form = default_fill_form;
  std::function<void()> start_watch = default_start_watch;

  // Time.
  std::function<void(std::chrono::milliseconds)> sleep = default_sleep;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  static std::uint64_t default_question_generation();
  static std::uint64_t default_next_question_generation();
  static bool default_dismissed();
  static void default_set_dismissed(bool away);
  static void default_send_away();
  static void default_bring_back();
  static void default_stop_speaking();
  static void default_hide_outline();
  static std::pair<bool, std::optional<std::uint64_t>> default_live_conversation();
  static bool default_form_approved(bool live, std::optional<std::uint64_t> id);
  static brain::ScreenNeed default_needs_screen(const std::string& question);
  static util::Result<agent::Shot> default_capture_screen();
  static std::optional<MonitorPlace> default_monitor_at(std::int32_t x, std::int32_t y);
  static FrontWindow default_front_window();
  static void default_discard_shot(const agent::Shot& shot);
  static std::optional<util::Result<agent::TurnResult>> default_run_turn(const std::string& question,
                                                                         const std::string& pipeline_text,
                                                                         const std::optional<agent::Shot>& shot,
                                                                         const agent::TurnWatch& watch);
  static std::string default_brain_name();
  static void default_show(const brain::PointedAnswer& answer, const std::optional<agent::Shot>& shot,
                           const std::optional<std::string>& confirm);
  static void default_show_error(const std::string& error);
  static void default_outline(const agent::DeskRect& rect);
  static void default_speak(const std::string& text);
  static util::Result<std::string> default_run_actions(const ActionRequest& request);
  static void default_fill_form(const FormRequest& request);
  static void default_start_watch();
  static void default_sleep(std::chrono::milliseconds pause);
};

// The services of the question road.
util::Wired<QuestionServices>& question_services();

}  // namespace velorin::shell_bridge
