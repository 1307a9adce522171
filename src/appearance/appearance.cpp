/*
 * Keeps the ghost's size and placement in memory, turns them into JSON and back, and applies tray
 * ids to them. The first call to current() reads appearance.json through parse() and later calls
 * return the cached copy; set() replaces that copy, then writes the file. The name tables serve
 * both the file and the tray ids, so a renamed entry affects both. match_menu_id() only works out
 * the appearance an id would give; set() is what stores one.
 */
#include "appearance/appearance.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "log.h"
#include "paths.h"

namespace velorin::appearance {
namespace {

// Each name table and its value table pair up by index, and the names must also follow the enum's
// order: size_name() and corner_name() use the enum value itself as the index. TopRight is 2, so
// kCornerNames[2] must stay "top-right".
constexpr const char* kCornerNames[] = {"bottom-right", "bottom-left", "top-right", "top-left"};
constexpr Corner kCorners[] = {Corner::BottomRight, Corner::BottomLeft, Corner::TopRight, Corner::TopLeft};
constexpr const char* kSizeNames[] = {"small", "medium", "large"};
constexpr Size kSizes[] = {Size::Small, Size::Medium, Size::Large};

constexpr const char* kMenuIds[] = {
    "appearance:size:small",           "appearance:size:medium",         "appearance:size:large",
    "appearance:follow",               "appearance:corner:bottom-right", "appearance:corner:bottom-left",
    "appearance:corner:top-right",     "appearance:corner:top-left",     "appearance:discreet",
};

std::optional<Size> size_from(std::string_view name) {
  for (std::size_t i = 0; i < 3; ++i)
    if (name == kSizeNames[i]) return kSizes[i];
  return std::nullopt;
}

std::optional<Corner> corner_from(std::string_view name) {
  for (std::size_t i = 0; i < 4; ++i)
    if (name == kCornerNames[i]) return kCorners[i];
  return std::nullopt;
}

std::mutex cache_lock;
std::optional<Appearance> cache;

std::filesystem::path file_path() { return paths::roaming_dir() / "appearance.json"; }

}  // namespace

const char* size_name(Size size) { return kSizeNames[static_cast<int>(size)]; }

double scale_of(Size size) {
  switch (size) {
    case Size::Small:
      return 0.7;
    case Size::Large:
      return 1.35;
    case Size::Medium:
      break;
  }
  return 1.0;
}

const char* placement_name(Placement placement) {
  switch (placement) {
    case Placement::Corner:
      return "corner";
    case Placement::Discreet:
      return "discreet";
    case Placement::Follow:
      break;
  }
  return "follow";
}

const char* corner_name(Corner corner) { return kCornerNames[static_cast<int>(corner)]; }

nlohmann::json to_json(const Appearance& a) {
  nlohmann::json j = nlohmann::json::object();
  // The corner is null unless the placement is a corner, so one picked earlier is not kept by the
  // file: Follow with TopLeft is written as null and read back as BottomRight. operator== counts
  // the two as equal.
  j["corner"] = a.placement == Placement::Corner ? nlohmann::json(corner_name(a.corner)) : nlohmann::json(nullptr);
  j["placement"] = placement_name(a.placement);
  // Written only: parse() takes the size from its name and ignores this number.
  j["scale"] = scale_of(a.size);
  j["size"] = size_name(a.size);
  return j;
}

std::string file_text(const Appearance& a) { return to_json(a).dump(2); }

Appearance parse(std::string_view text) {
  Appearance result;
  // With exceptions off, malformed text gives a discarded value, so an empty or damaged file ends
  // in the defaults.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return result;
  const auto text_member = [&](const char* key) -> std::string {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  result.size = size_from(text_member("size")).value_or(Size::Medium);
  result.corner = corner_from(text_member("corner")).value_or(Corner::BottomRight);
  const std::string placement = text_member("placement");
  result.placement = placement == "corner"     ? Placement::Corner
                     : placement == "discreet" ? Placement::Discreet
                                               : Placement::Follow;
  return result;
}

Appearance current() {
  std::lock_guard<std::mutex> guard(cache_lock);
  // A file that cannot be opened leaves the text empty, and the defaults are then cached like a
  // loaded value.
  if (!cache) {
    std::string text;
    std::ifstream in(file_path(), std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    cache = parse(text);
  }
  return *cache;
}

void reset_cache_for_tests() {
  std::lock_guard<std::mutex> guard(cache_lock);
  cache.reset();
}

std::optional<Appearance> match_menu_id(const Appearance& current, std::string_view id) {
  constexpr std::string_view prefix = "appearance:";
  if (id.size() < prefix.size() || id.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = id.substr(prefix.size());
  Appearance result = current;
  if (rest.starts_with("size:")) {
    const auto size = size_from(rest.substr(5));
    if (!size) return std::nullopt;
    result.size = *size;
    return result;
  }
  // Picking a corner also switches the placement and keeps the size.
  if (rest.starts_with("corner:")) {
    const auto corner = corner_from(rest.substr(7));
    if (!corner) return std::nullopt;
    result.placement = Placement::Corner;
    result.corner = *corner;
    return result;
  }
  if (rest == "follow") {
    result.placement = Placement::Follow;
    return result;
  }
  if (rest == "discreet") {
    result.placement = Placement::Discreet;
    return result;
  }
  return std::nullopt;
}

void set(const Appearance& appearance) {
  {
    // The lock covers the cache alone, so current() does not wait for the write, and the new value
    // holds for this run even if the save fails.
    std::lock_guard<std::mutex> guard(cache_lock);
    cache = appearance;
  }
  // Written whole: a save cut short leaves the previous appearance, never an empty file.
  if (const auto saved = paths::save_private(file_path(), file_text(appearance)); !saved)
    log::warn("apparence non enregistrée : " + saved.error());
}

std::span<const char* const> menu_ids() { return kMenuIds; }

}  // namespace velorin::appearance

namespace velorin::tray {

// An item is current when applying it would change nothing. With Large and Follow,
// "appearance:size:large" and "appearance:follow" match, while "appearance:corner:top-left" gives
// another placement; an unknown id never matches.
bool is_current_appearance_item(const Appearance& current, std::string_view id) {
  const auto named = appearance::match_menu_id(current, id);
  return named && *named == current;
}

}  // namespace velorin::tray
