#pragma once
// Process-wide flags and counters of the overlay, read by the other modules.
#include <chrono>
#include <cstdint>
#include <optional>

namespace velorin::shell_bridge {

// A new question, the guide switch, the bar's "close" and sending the ghost away
// bump it; a guide watch or a multi-step task started under another value stops.
std::uint64_t question_generation();
// Bumps it; returns the new value.
std::uint64_t next_question_generation();
// Shows and hides of the ghost; the re-show timer acts only while it is unchanged.
std::uint64_t visibility_generation();
// Bumps it; returns the new value.
std::uint64_t next_visibility_generation();
// Bumps it only while it still holds the expected value; returns whether it did.
bool next_visibility_generation_if(std::uint64_t expected);
// The ghost was sent away: multi-step tasks and pending actions stop.
bool dismissed();
void set_dismissed(bool away);

// Stamps the time of the last bubble or question.
void touch_activity();
// The monotonic time of the last bubble or question; none before the first.
std::optional<std::chrono::steady_clock::time_point> last_activity();

}  // namespace velorin::shell_bridge
