#pragma once
// The app status check: newer versions, required updates and announcements.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"
#include "util/wiring.h"

namespace velorin::update {

// What the status check needs from the overlay and the tray.
struct Services {
  // Blocks until an unprompted bubble may be shown.
  std::function<void()> wait_quiet_moment = [] {};
  // A notice in the bubble, with an optional link offered behind a button.
  std::function<void(const std::string& text, const std::optional<std::string>& link, const std::string& button)>
      say_with_link = default_say_with_link;
  // The mood of the next bubble.
  std::function<void(const std::optional<std::string>& mood)> set_mood = [](const std::optional<std::string>&) {};
  // The tray menu's "update-app" and "announcement" items: take one out, retitle it,
  // put it back at a position (0 = first). Nothing before the tray exists.
  std::function<void(const std::string& id)> remove_menu_item = [](const std::string&) {};
  std::function<void(const std::string& id, const std::string& text)> set_menu_item_text =
      [](const std::string&, const std::string&) {};
  std::function<void(const std::string& id, int position)> insert_menu_item = [](const std::string&, int) {};

  // Without a bubble the notice goes to the log.
  static void default_say_with_link(const std::string& text, const std::optional<std::string>& link,
                                    const std::string& button);
};
util::Wired<Services>& services();

struct UpdateInfo {
  bool available = false;
  bool required = false;
  std::optional<std::string> notes;
  std::optional<std::string> url;
};

struct Announcement {
  std::string id;
  std::string text;
  std::string level;
  std::optional<std::string> url;
};

struct Status {
  std::string latest;
  UpdateInfo update;
  std::optional<Announcement> announcement;
};

// The reply of GET "/app/status" (object or array forms), or the mismatch.
util::Result<Status> parse_status(const nlohmann::json& value);

// updates.json: what was already announced.
struct Seen {
  std::optional<std::string> update;
  std::vector<std::string> announcements;  // oldest first, at most 50
};
inline constexpr std::size_t kMaxSeenAnnouncements = 50;

Seen parse_seen(std::string_view text);  // anything unusable is the empty record
std::string seen_json(const Seen& seen);
Seen load_seen();
void save_seen(const Seen& seen);

struct UpdateLinks {
  std::optional<std::pair<std::string, std::string>> update;  // (version, page link)
  std::optional<std::string> announcement;
};
UpdateLinks latest_links();

std::uint64_t next_version_number(std::string_view component);
std::vector<std::uint64_t> version_numbers(std::string_view version);
bool is_newer(std::string_view a, std::string_view b);

// Set once by the setup hook; until then a 426 starts no check.
void set_app_ready();

// One whole check on the calling thread (may wait long for a quiet moment).
void check_status();

// The reaction of the client's middleware to HTTP 426: one status check on a thread of
// its own, unless the setup hook has not run, a check runs or the too-old notice was
// shown less than an hour ago. Returns whether it started one.
bool on_too_old();

// 20 s after start, then every 6 hours; never returns.
[[noreturn]] void run_update_loop();

inline constexpr std::chrono::seconds kTooOldNoticeEvery{3600};

// For tests: when the too-old notice was last shown (none = never).
void set_last_too_old_notice(std::optional<std::chrono::steady_clock::time_point> when);
// For tests: forget the links and the app handle.
void reset_for_tests();

}  // namespace velorin::update
