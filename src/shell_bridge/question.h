#pragma once
// The road of one question: go-away phrases, the route, the screenshot and the window's
// controls, the password rule, the text handed to the turn, the turn, the log line, and
// the endings (outline, speech, actions, form steps, further steps of a task).
// Everything it needs from the rest of the program comes in through question_services(),
// installed by lib::wire.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "brain/ask.h"
#include "machine/choice.h"
#include "shell_bridge/frame.h"
#include "shell_bridge/last_turn.h"
#include "shell_bridge/model_texts.h"
#include "shell_bridge/question_services.h"
#include "shell_bridge/words.h"

namespace velorin::shell_bridge {

// ---- route

struct Route {
  std::string label;  // "guide", "formulaire", "suite", "heuristique", "Haiku"
  bool screen = false;
};
// The first row that applies wins; each test runs only when the rows above did not apply.
Route choose_route(bool guide_mode, bool form_approved, std::uint32_t depth, const std::function<bool()>& heuristic,
                   const std::function<brain::ScreenNeed()>& classifier);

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

// ---- the lines of an answer's actions

// Shows a confirmation question or the summary of an answer's actions with the road's
// show. The answer still waiting to be shown is taken out of its slot and goes first, its
// text and the line together, with its point and the screenshot; with an empty slot the
// line goes alone.
void show_in_bubble(std::optional<brain::PointedAnswer>& pending, const std::optional<agent::Shot>& capture,
                    const std::string& text, const std::optional<machine::Confirm>& confirm);

}  // namespace velorin::shell_bridge
