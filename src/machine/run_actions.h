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
#include "machine/choice.h"
#include "machine/executor.h"
#include "machine/gate.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::machine {

// A point of the screenshot that went with the question, in image pixels.
struct ImagePoint {
  double x = 0;
  double y = 0;
};

// Everything the run needs from the rest of the program, installed by lib::wire (tests
// install fakes). The defaults refuse every action and ask nobody, so a run without
// wiring changes nothing on the desktop.
struct ActionServices {
  std::function<bool()> dismissed;  // the user sent the ghost away or closed the bubble
  // A newer question took over: whatever waits stops, the bubble is left to the newer one,
  // and a no given on its behalf is not the user's refusal.
  std::function<bool()> superseded;
  std::function<util::Result<PreparedAction>(const agent::DeskAction&)> check;  // the gate; refusal text on failure
  std::function<Outcome(const agent::DeskAction&)> execute;
  // Approvals of the live conversation.
  std::function<bool(const std::string& key)> is_approved;
  std::function<void(const std::string& key)> approve;
  std::function<bool()> auto_allowed;  // fewer than three refusals in this conversation
  std::function<bool()> note_refusal;  // true when this was the third refusal
  std::function<bool()> auto_mode;     // the tray's automatic mode
  // POST "/action-check" with the body; nothing when signed out or without a backend,
  // else the reply body or the failure text.
  std::function<std::optional<util::Result<std::string>>(const std::string& body)> post_action_check;
  // Shows a text in the bubble (the pending answer first); with a confirm text, as a question.
  std::function<void(const std::string& text, const std::optional<std::string>& confirm)> show;
  std::function<Choice()> await_choice;  // the bar's answer, "no" after 45 s
  // Outlines what a click is about to hit, given its point in the screenshot (the caller
  // maps it into the screenshot's monitor, desk::win::input::click_outline), or hides the
  // outline when given nothing.
  std::function<void(const std::optional<ImagePoint>& point)> outline;
  std::function<void(const std::string& summary)> record_exchange;
};

struct ActionRun {
  std::vector<agent::DeskAction> actions;
  bool has_capture = false;  // a screenshot went with the question
  std::string question;  // the user's question the answer replied to
};

util::Wired<ActionServices>& services();

// Runs the actions with the installed services; gives back the summary when every action
// was carried out. Else the error's text is the summary shown (none when a newer question
// took over) and its kind says what stopped the run: `refused` the user's no, `cancelled`
// the user sending the ghost away or a newer question, otherwise the kind (and call and
// code) of the gate's refusal, the failed action or the journal.
util::Result<std::string> run_actions(ActionRun run);
// The same with the services of one run (the caller binds them to this answer's window,
// screenshot and pending answer).
util::Result<std::string> run_actions(ActionRun run, const ActionServices& services);

// The body of "/action-check": {"action": question, "question": the user's question}.
std::string action_check_body(const std::string& action_question, const std::string& user_question);

// Whether the backend's reply lets the action run: its "ok" is the boolean true. An
// error (kind malformed) when the reply is not JSON at all.
util::Result<bool> backend_agrees(const std::string& reply_body);

}  // namespace velorin::machine
