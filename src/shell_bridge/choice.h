#pragma once
// Bubble questions: one waits at a time for the bar's answer.
#include <chrono>
#include <cstdint>

namespace velorin::shell_bridge {

enum class BubbleChoice : std::uint8_t { Yes = 0, Always = 1, No = 2 };

// Registers a new question (a waiting older one gets No at once) and waits for
// the answer; No after the limit (45 s).
BubbleChoice await_choice(std::chrono::milliseconds limit = std::chrono::seconds(45));

// Delivers the bar's answer to the waiting question; false when none waits.
bool answer_choice(BubbleChoice choice);

// Whether a question waits for its answer.
bool choice_pending();

}  // namespace velorin::shell_bridge
