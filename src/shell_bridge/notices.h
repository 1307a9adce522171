#pragma once
// Link offers, unprompted notices and the tray's page-opening tasks.
#include <chrono>
#include <optional>
#include <string>

namespace velorin::shell_bridge {

// The service's website; the account page's conversations are under it.
inline constexpr const char* kWebsite = "https://velorin-companion.app";

// Shows the text; with a link, offers it behind the button and opens it on Yes or Always.
void say_with_link(const std::string& text, const std::optional<std::string>& link,
                   const std::optional<std::string>& button);

// A notice the program gives by itself (no compositor, no tray): it goes after its time
// like every notice, without the answer's button bar, so it never holds the ghost.
void tell(const std::string& text);
// How long a notice shows, typing included (the overlay page closes it then).
inline constexpr std::chrono::milliseconds kNoticeShown{6000};

// Blocks until an unprompted bubble may appear: 120 s without a bubble or question,
// the ghost visible and no intro playing; looked at again every 30 s.
void wait_quiet_moment(std::chrono::milliseconds recheck = std::chrono::seconds(30));

// How long after the last bubble or question an unprompted bubble may appear.
inline constexpr std::chrono::seconds kQuietAfter{120};

// Whether the moment is quiet: nothing for kQuietAfter since the last activity (a stamp
// in the future counts as just now), the ghost visible and no intro playing.
bool quiet_at(std::chrono::steady_clock::time_point now,
              std::optional<std::chrono::steady_clock::time_point> last_activity, bool ghost_visible,
              bool intro_playing);

// quiet_at for this moment, the stamped activity, the overlay and the intro.
bool quiet_now();

// Opens a web link in the browser when http::safe_link allows it; anything else is ignored.
void open_url(const std::string& link);

// Tray tasks.
void open_link(std::string link);
void open_account_page();
void open_log();

}  // namespace velorin::shell_bridge
