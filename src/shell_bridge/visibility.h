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

// Body of the re-show timer.
void reshow_later(std::uint64_t generation, std::chrono::milliseconds delay = std::chrono::seconds(1800));

}  // namespace velorin::shell_bridge
