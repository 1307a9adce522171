// Fuzzing the readers of a model's answer: the three tag passes and the [POINT:…] tag.
// Any crash, sanitizer report or broken invariant below is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/tags.h"
#include "brain/ask.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);

  // Pass 1 only removes: what it shows is never longer than what came in.
  const auto actions = velorin::agent::scan_action_tags(answer);
  check(actions.text.size() <= answer.size());
  for (const auto& action : actions.actions) {
    if (const auto* click = std::get_if<velorin::agent::desk_action::Click>(&action))
      check(std::isfinite(click->x) && std::isfinite(click->y));
  }

  const auto tags = velorin::agent::read_answer_tags(answer);
  if (tags.mood) {
    bool known = false;
    for (const auto mood : velorin::agent::kMoods) known = known || *tags.mood == mood;
    check(known);
  }
  check(tags.text.find('\n') == std::string::npos);

  const auto pointed = velorin::brain::parse_point(answer);
  check(pointed.text.size() <= answer.size());
  if (pointed.point && pointed.point->size) check(pointed.point->size->first > 0 && pointed.point->size->second > 0);
  (void)velorin::brain::parse_point(tags.text);
  return 0;
}
