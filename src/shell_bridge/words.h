#pragma once
// The words of a question: the program's accent folding, go-away phrases and the
// screen words that say a screenshot should go with it.
#include <string>
#include <string_view>

namespace velorin::shell_bridge {

// Lower case and the program's accent folding (é, è, ê, à, â, ù, ç).
std::string fold_text(std::string_view text);

// The question as the go-away test sees it (folded, punctuation made apostrophes, ends cut).
std::string normalize_go_away(std::string_view question);
// Whether the question is a short order to go away.
bool is_go_away(std::string_view question);

// Whether a screenshot should go with the question, from its words alone. previous_screen:
// the last turn of the same live conversation had one.
bool question_needs_screen(std::string_view question, bool previous_screen);

}  // namespace velorin::shell_bridge
