#pragma once
// The road of one question: go-away phrases, the route, the screenshot and the window's
// controls, the password rule, the text handed to the turn, the turn, the log line, and
// the endings (outline, speech, actions, form steps, further steps of a task).
// Everything it needs from the rest of the program comes in through question_services(),
// installed by lib::wire.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/actions.h"
#include "agent/screen.h"
#include "agent/turn.h"
#include "brain/ask.h"
#include "util/wiring.h"

namespace velorin::shell_bridge {

// ---- words of the user

// Lower case and the program's accent folding (é, è, ê, à, â, ù, ç).
std::string fold_text(std::string_view text);

// The question as the go-away test sees it (folded, punctuation made apostrophes, ends cut).
std::string normalize_go_away(std::string_view question);
// Whether the question is a short order to go away.
bool is_go_away(std::string_view question);

// Whether a screenshot should go with the question, from its words alone. previous_screen:
// the last turn of the same live conversation had one.
bool question_needs_screen(std::string_view question, bool previous_screen);

// ---- route

struct Route {
  std::string label;  // "guide", "formulaire", "suite", "heuristique", "Haiku"
  bool screen = false;
};
// The first row that applies wins; each test runs only when the rows above did not apply.
Route choose_route(bool guide_mode, bool form_approved, std::uint32_t depth, const std::function<bool()>& heuristic,
                   const std::function<brain::ScreenNeed()>& classifier);

// ---- texts handed to the turn (French, exact)

extern const char* const kActionRules;
extern const char* const kPasswordNote;  // begins with two line feeds
std::string form_block(const std::vector<agent::ScreenElement>& elements);
bool has_field(const std::vector<agent::ScreenElement>& elements);
// [form block, two line feeds,] rules [, password note].
std::string pipeline_text(const std::vector<agent::ScreenElement>& elements, bool password_screen);

// Whether a password is on the screen: the snapshot says so, or the window title and the
// program name hold a password manager's or a credential prompt's name.
bool shows_password(const agent::ScreenSnapshot& snapshot, const std::string& program);

// ---- foreground window frame

// A window's rectangle in physical pixels (right and bottom exclusive).
struct PhysicalFrame {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The monitor under a point: physical origin and scale (max(dpi, 96) / 96).
struct MonitorPlace {
  std::int32_t x = 0, y = 0;
  double scale = 1.0;
};
// The frame in desk coordinates; a missing monitor counts as origin (0, 0) at scale 1.
agent::DeskRect desk_frame(const PhysicalFrame& frame, const std::optional<MonitorPlace>& monitor);

// ---- the record the next question reads

struct TurnScreen {
  bool screenshot = false;
  std::uint64_t conversation = 0;
};
TurnScreen last_turn_screen();
void set_last_turn_screen(TurnScreen value);

// ---- services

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
  // its speech and send "intro" with null; stop any speech; hide the outline. The
  // overlay then hears "thinking".
  std::function<void()> cut_intro;
  std::function<void()> stop_speaking;
  std::function<void()> hide_outline;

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

inline constexpr std::chrono::milliseconds kStepPause{800};
// How often a question waiting for its answer looks whether a newer one took over.
inline constexpr std::chrono::milliseconds kSupersededCheck{100};
inline constexpr std::uint32_t kLastDepth = 4;  // the fifth step

// The whole question on the calling thread: a go-away sends the ghost away, anything else
// brings it back and runs handle_question at depth 0.
void submit_question(const std::string& text, bool by_voice);

// A newer question is on its way: the bubble question still waiting gets its no and the
// question before it stops waiting for its answer (the question generation moves on).
void supersede_question();

// One step of a question (depth 0) or of a task (1 to 4); returns when everything it
// started on this thread is done.
void handle_question(const std::string& question, const std::string& task, bool by_voice, std::uint32_t depth);

// The step text sent to the brain for a further step of a task.
std::string step_text(std::uint32_t step, const std::string& task, const std::string& summary);

}  // namespace velorin::shell_bridge
