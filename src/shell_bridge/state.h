#pragma once
// Process-wide flags and counters of the overlay, read by the other modules.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace velorin::shell_bridge {

// A new question, the guide switch, the bar's "close" and sending the ghost away
// bump it; a guide watch or a multi-step task started under another value stops.
extern std::atomic<std::uint64_t> question_generation;
// Shows and hides of the ghost; the re-show timer acts only while it is unchanged.
extern std::atomic<std::uint64_t> visibility_generation;
// The ghost was sent away: multi-step tasks and pending actions stop.
extern std::atomic<bool> dismissed;

// Stamps the time of the last bubble or question.
void touch_activity();
// The monotonic time of the last bubble or question; none before the first.
std::optional<std::chrono::steady_clock::time_point> last_activity();

}  // namespace velorin::shell_bridge
