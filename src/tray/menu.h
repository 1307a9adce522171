#pragma once
// The tray menu as data: items, ids, texts in both languages and initial marks. The
// construction turns it into native items; the tests read it directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appearance/appearance.h"
#include "platform/tray.h"

namespace velorin::tray {

struct Entry {
  platform::tray::Kind kind = platform::tray::Kind::Plain;
  std::string id;
  std::string text;
  bool checked = false;
  bool enabled = true;
  std::vector<Entry> children;  // submenus only
};

// What the initial marks and texts depend on.
struct MenuSettings {
  bool french = false;
  bool auto_mode = false;           // the "auto-mode" marker
  bool power_saver = false;         // power::saver_menu
  bool autostart = false;           // autostart::is_enabled
  Appearance appearance;            // appearance::current
  std::string session_label;        // account::session_item_label
};

// The eighteen entries of the menu, in order ("recent" empty).
std::vector<Entry> menu_entries(const MenuSettings& settings);

// The two items that the status check puts into the menu when it has something to show.
Entry update_entry(bool french);
Entry announcement_entry(bool french);

// The show/hide item's text: what a click would do.
std::string toggle_text(bool french, bool shown);

// The items of "recent" for a list of (conversation id, label), newest first.
std::vector<Entry> recent_entries(const std::vector<std::pair<std::uint64_t, std::string>>& list, bool french);

// The number after "conv:": an optional plus sign, then ASCII digits only, within 64 bits.
std::optional<std::uint64_t> parse_conversation_id(std::string_view rest);

// The comment lines written at the top of a new deny list (refus.txt).
std::string deny_header(bool french);
// The comment lines at the top of the memories file (souvenirs.txt).
std::string memories_header(bool french);

}  // namespace velorin::tray
