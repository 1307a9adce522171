#pragma once
// Bubble questions: one waits at a time for the bar's answer.
#include <chrono>
#include <cstdint>
#include <string>

#include "machine/choice.h"

namespace velorin::shell_bridge {

using machine::Choice;

// Registers a new question (a waiting older one gets No at once) and waits for
// the answer; No after the limit (45 s).
Choice await_choice(std::chrono::milliseconds limit = std::chrono::seconds(45));

// Delivers the bar's answer to the waiting question; false when none waits.
bool answer_choice(Choice choice);

// Whether a question waits for its answer.
bool choice_pending();

// The bar's buttons as the page reads them in an answer's "confirm": the yes, then a tab
// and the "always" when there is one.
std::string bar_label(const machine::Confirm& confirm);

}  // namespace velorin::shell_bridge
