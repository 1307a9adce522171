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

// Blocks until an unprompted bubble may appear: 120 s without a bubble or question,
// the ghost visible and no intro playing; looked at again every 30 s.
void wait_quiet_moment(std::chrono::milliseconds recheck = std::chrono::seconds(30));

// Whether the time is quiet now (no activity for 120 s), the ghost visible and no intro playing.
bool quiet_now();

// Whether a link may be opened: http or https, and no white space, quotes or control characters.
bool safe_link(const std::string& link);

// Opens a web link in the browser; anything else is ignored.
void open_url(const std::string& link);

// Tray tasks.
void open_link(std::string link);
void open_account_page();
void open_log();

}  // namespace velorin::shell_bridge
