#pragma once
// Tray item handles kept as managed state, so that other threads can retitle, re-mark
// and rebuild them. Each holds the facility and the item's handle; the menu, the states
// and the menu handler refer to the same native items.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace velorin::tray {

// One item of the tray menu. Every operation ignores a missing facility.
struct TrayItem {
  std::shared_ptr<platform::tray::Facility> facility;
  platform::tray::Handle handle = 0;
  std::string id;

  std::optional<std::string> set_text(const std::string& text) const {
    return facility ? facility->set_text(handle, text) : std::optional<std::string>("no tray");
  }
  std::optional<std::string> set_checked(bool checked) const {
    return facility ? facility->set_checked(handle, checked) : std::optional<std::string>("no tray");
  }
  // The mark; a failure to read it counts as unchecked.
  bool checked() const { return facility && facility->checked(handle).value_or(false); }
};

// The "recent" submenu, with the list it shows now (none before the first refresh, so
// the first refresh always rebuilds it).
struct RecentMenu {
  TrayItem menu;
  std::mutex shown_lock;
  std::optional<std::vector<std::pair<std::uint64_t, std::string>>> shown;
};

// The nine appearance check items: the three sizes, then the six placements.
struct AppearanceItems {
  std::vector<TrayItem> items;
};

// The show/hide item.
struct ToggleItem {
  std::function<void(const std::string& text)> set_text;
  TrayItem item;
};

// The sign-in / sign-out item.
struct SessionItem {
  TrayItem item;
};

// The whole menu with the "update-app" and "announcement" items, which the status
// check takes out and puts back at the top.
struct UpdateMenu {
  TrayItem menu;
  TrayItem update;
  TrayItem announcement;
};

}  // namespace velorin::tray
