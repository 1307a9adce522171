#pragma once
// The ghost's size and where it stays, chosen from the tray and kept in appearance.json.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velorin {

enum class Size { Small, Medium, Large };
enum class Placement { Follow, Corner, Discreet };
enum class Corner { BottomRight, BottomLeft, TopRight, TopLeft };

struct Appearance {
  Size size = Size::Medium;
  Placement placement = Placement::Follow;
  Corner corner = Corner::BottomRight;  // meaningful only with Placement::Corner

  bool operator==(const Appearance& other) const {
    return size == other.size && placement == other.placement &&
           (placement != Placement::Corner || corner == other.corner);
  }
};

namespace appearance {

const char* size_name(Size size);
double scale_of(Size size);
const char* placement_name(Placement placement);
const char* corner_name(Corner corner);

// The current appearance; loads appearance.json at first use.
Appearance current();

// The appearance a tray id names, from the current one; nothing for other ids.
std::optional<Appearance> match_menu_id(const Appearance& current, std::string_view id);

// {"corner", "placement", "scale", "size"}.
nlohmann::json to_json(const Appearance& appearance);

// Reads the file text as the loader does (unusable members fall back one by one).
Appearance parse(std::string_view file_text);

// The file's text: the JSON object with two-space indentation, no final line feed.
std::string file_text(const Appearance& appearance);

// Stores it in the cache and writes appearance.json; failures are logged as WARN.
void set(const Appearance& appearance);

// The nine tray ids of the appearance submenu, in menu order.
std::span<const char* const> menu_ids();

// Forgets the cached value so the next current() reads the file again (tests).
void reset_cache_for_tests();

}  // namespace appearance

namespace tray {
// True when the id names exactly the current appearance: one size and one placement item.
bool is_current_appearance_item(const Appearance& current, std::string_view id);
}  // namespace tray

}  // namespace velorin
