#pragma once
// Sending the ghost away and bringing it back.
#include <chrono>
#include <cstdint>

namespace velorin::shell_bridge {

// Whether the ghost is on the screen.
bool overlay_visible();

// Shows or hides the overlay and retitles the tray's show/hide item.
void set_ghost_shown(bool shown);

// Sends the ghost away: stops speech, ends running work, hides the outline, the bar
// and the ghost, and brings the ghost back by itself 1800 s later.
void send_away();

// How long the ghost stays away before it comes back by itself.
inline constexpr std::chrono::seconds kReshowAfter{1800};

// The re-show timer's work: shows the ghost when nothing showed or hid it since.
void reshow_if_unchanged(std::uint64_t generation);

}  // namespace velorin::shell_bridge
