#pragma once
// The user's answer to a question in the bubble: the bar's yes, "always" (for this
// conversation) or no; a question left unanswered, replaced or timed out counts as no.
#include <cstdint>

namespace velorin::machine {

enum class Choice : std::uint8_t { yes = 0, always = 1, no = 2 };

}  // namespace velorin::machine
