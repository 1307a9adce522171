#pragma once
// Carries out the desktop actions of one answer in tag order: who consents to each (a
// standing approval, the backend in automatic mode, or the user in the bubble), running
// it, journaling it, and one summary sentence at the end.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/actions.h"
#include "agent/screen.h"
#include "brain/ask.h"
#include "desk/win/input/callbacks.h"
#include "machine/choice.h"
#include "machine/executor.h"
#include "machine/gate.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::machine {

// What is particular to one run: the answer's actions and the question they answer. The
// services stay installed once; the run hands them what they need of it.
struct ActionRun {
  std::vector<agent::DeskAction> actions;
  // What the gate reads: the window in front, the user's question (the task's first), and
  // whether a screenshot went with it.
  ActionContext context;
  std::optional<agent::Shot> shot;  // that screenshot: a click's point is read in it
  // The live conversation, whose "always" yeses and refusals count; none outside one.
  std::optional<std::uint64_t> conversation;
  std::uint64_t generation = 0;  // the question's: once the counter moves on, a newer question took over
  // The answer not yet shown: it goes ahead of the first question or of the summary.
  std::optional<brain::PointedAnswer> pending;
};

// Everything the run needs from the rest of the program, installed once by lib::wire
// (tests install fakes). The defaults refuse every action and ask nobody, so a run
// without wiring changes nothing on the desktop.
struct ActionServices {
  // The user sent the ghost away or closed the bubble.
  std::function<bool()> dismissed = [] { return false; };
  // The overlay's question counter. A newer question took over when it is no longer the
  // run's: whatever waits stops, the bubble is left to the newer one, and a no given on
  // its behalf is not the user's refusal.
  std::function<std::uint64_t()> question_generation = [] { return std::uint64_t{0}; };
  // The gate: the action prepared, or the refusal text.
  std::function<util::Result<PreparedAction>(const agent::DeskAction& action, const ActionContext& context)> check =
      not_connected_check;
  // Carries the action out; a click's point is read in the run's screenshot.
  std::function<Outcome(const agent::DeskAction& action, const std::optional<agent::Shot>& shot)> execute =
      not_connected_execute;
  std::function<bool()> auto_mode = [] { return false; };  // the tray's automatic mode
  // POST "/action-check" with the body; nothing when signed out or without a backend,
  // else the reply body or the failure text.
  std::function<std::optional<util::Result<std::string>>(const std::string& body)> post_action_check =
      [](const std::string&) { return std::optional<util::Result<std::string>>(); };
  // Shows a text in the bubble; with buttons, as a question. The run's pending answer,
  // when there is one still, is taken out and goes first, with the screenshot its point
  // is in.
  std::function<void(const std::string& text, const std::optional<Confirm>& confirm,
                     std::optional<brain::PointedAnswer>& pending, const std::optional<agent::Shot>& shot)>
      show = log_shown;
  std::function<Choice()> await_choice = [] { return Choice::no; };  // the bar's answer, "no" after 45 s
  // Outlines what a click is about to hit, in desk units (click_outline), or hides the
  // outline when given nothing.
  std::function<void(const std::optional<desk::win::input::ScreenRect>& rect)> outline =
      [](const std::optional<desk::win::input::ScreenRect>&) {};
  std::function<void(const std::string& summary)> record_exchange = [](const std::string&) {};

  static util::Result<PreparedAction> not_connected_check(const agent::DeskAction& action,
                                                          const ActionContext& context);
  static Outcome not_connected_execute(const agent::DeskAction& action, const std::optional<agent::Shot>& shot);
  static void log_shown(const std::string& text, const std::optional<Confirm>& confirm,
                        std::optional<brain::PointedAnswer>& pending, const std::optional<agent::Shot>& shot);
};

// Where a screenshot's image points lie on the desk: its monitor and its image size.
std::optional<desk::win::input::CaptureFrame> capture_frame(const std::optional<agent::Shot>& shot);

util::Wired<ActionServices>& services();

// Runs the actions with the installed services; gives back the summary when every action
// was carried out. Else the error's text is the summary shown (none when a newer question
// took over) and its kind says what stopped the run: `refused` the user's no, `cancelled`
// the user sending the ghost away or a newer question, otherwise the kind (and call and
// code) of the gate's refusal, the failed action or the journal.
util::Result<std::string> run_actions(ActionRun run);
// The same with these services.
util::Result<std::string> run_actions(ActionRun run, const ActionServices& services);

// The body of "/action-check": {"action": question, "question": the user's question}.
std::string action_check_body(const std::string& action_question, const std::string& user_question);

// Whether the backend's reply lets the action run: its "ok" is the boolean true. An
// error (kind malformed) when the reply is not JSON at all.
util::Result<bool> backend_agrees(const std::string& reply_body);

}  // namespace velorin::machine
