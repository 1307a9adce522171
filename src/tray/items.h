#pragma once
// Tray item handles, kept by the tray in its item store so that other threads can
// retitle, re-mark and rebuild them. Each holds the facility and the item's handle; the
// menu, the states and the menu handler refer to the same native items.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/tray.h"
#include "util/result.h"

namespace velorin::tray {

// One item of the tray menu. Every operation ignores a missing facility.
struct TrayItem {
  std::shared_ptr<platform::tray::Facility> facility;
  platform::tray::Handle handle = 0;
  std::string id;

  util::Status set_text(const std::string& text) const {
    return facility ? facility->set_text(handle, text) : util::fail("no tray", util::ErrorKind::not_found);
  }
  util::Status set_checked(bool checked) const {
    return facility ? facility->set_checked(handle, checked) : util::fail("no tray", util::ErrorKind::not_found);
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

// The tray's items by type: registered once when the tray is built, looked up by the
// threads that change them. A second registration of the same type keeps the first.
class ItemStore {
 public:
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> guard(lock_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered for the type, or null.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The program's tray items.
ItemStore& item_store();

}  // namespace velorin::tray
