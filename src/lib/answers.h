#pragma once
// What the question road hands on once an answer is in: the walk of the window in front,
// form steps, the guide watcher and the desktop actions, bound to the real modules.
#include <optional>
#include <string>

#include "agent/screen.h"
#include "guide.h"
#include "machine/run_actions.h"
#include "shell_bridge/question.h"

namespace velorin::lib {

// The controls of the window in front, in the form the road reads.
agent::ScreenSnapshot screen_snapshot();

// Runs the form steps of an answer on the window whose controls were listed.
void fill_form(const shell_bridge::FormRequest& request);

// Carries out an answer's desktop actions; the answer waits to be shown ahead of the
// first question or of the summary.
std::optional<std::string> run_answer_actions(const shell_bridge::ActionRequest& request);

// The services every run shares: approvals, automatic mode, the backend's check, the
// bubble's answer, the conversation record.
machine::ActionServices action_services();

// A screenshot as the guide watcher takes it.
util::Result<guide::Look> guide_look();

}  // namespace velorin::lib
