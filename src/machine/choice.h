#pragma once
// The user's answer to a question in the bubble: the bar's yes, "always" (for this
// conversation) or no; a question left unanswered, replaced or timed out counts as no.
#include <cstdint>
#include <optional>
#include <string>

namespace velorin::machine {

enum class Choice : std::uint8_t { yes = 0, always = 1, no = 2 };

// The bar's buttons under a question, besides its no: the yes, and the "always" where a
// yes may stand for the rest of the conversation.
struct Confirm {
  std::string yes;
  std::optional<std::string> always;
};

}  // namespace velorin::machine
