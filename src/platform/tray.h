#pragma once
// The notification-area icon and its menu. Items are created once and then referred
// to by handle; they can be retitled, re-marked, inserted into and removed from a menu
// afterwards. Every operation may be called from any thread: it is carried out on the
// main thread, and the caller waits for it. The click handler runs on the main thread.
//
// A clicked check item has its mark flipped by the facility before the handler runs;
// setting a mark from code never calls the handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform::tray {

using Handle = std::uint32_t;  // 0 is never a valid item

enum class Kind {
  Menu,       // a top-level menu (the one the icon opens)
  Submenu,    // an item that opens a menu of its own children
  Plain,
  Check,
  Separator,
};

struct NewItem {
  Kind kind = Kind::Plain;
  std::string id;      // reported to the click handler; empty for menus and separators
  std::string text;
  bool checked = false;
  bool enabled = true;
};

// A handle (never 0), or the facility's error text.
using Made = util::Result<Handle>;

// Where a shown icon is: in the notification area, or waiting for one (the desktop has
// none to show it in now; the icon appears if one starts later), with why for the log.
struct IconPlace {
  bool in_tray = true;
  std::string why_not;
};

using ClickHandler = std::function<void(const std::string& id)>;

class Facility {
 public:
  virtual ~Facility() = default;

  virtual Made create(const NewItem& item) = 0;
  // Adds the child at the end of a menu or submenu.
  virtual util::Result<void> append(Handle menu, Handle child) = 0;
  // Adds the child at the position (0 = first; past the end = last).
  virtual util::Result<void> insert(Handle menu, Handle child, std::size_t position) = 0;
  // Takes the child out of the menu; the item lives on and can be inserted again.
  // Removing an item that is not in the menu is not an error.
  virtual util::Result<void> remove(Handle menu, Handle child) = 0;
  // The menu's children in order; none when the handle is not a menu.
  virtual std::optional<std::vector<Handle>> children(Handle menu) = 0;
  // Takes the item out of its menu and frees it; the handle is no longer valid.
  virtual util::Result<void> destroy(Handle item) = 0;
  virtual util::Result<void> set_text(Handle item, const std::string& text) = 0;
  virtual std::optional<bool> checked(Handle item) = 0;
  virtual util::Result<void> set_checked(Handle item, bool checked) = 0;

  // Shows the icon with its tooltip and menu; clicks on the menu's items (at any depth)
  // reach the handler with the item's id. An error ends the start; an icon waiting for a
  // notification area does not.
  virtual util::Result<IconPlace> show_icon(Handle menu, const std::string& tooltip, ClickHandler on_click) = 0;
  // Takes the icon off the notification area at once (before the process ends).
  virtual void remove_icon() = 0;
  // Pops the icon's menu up at the mouse pointer, as a click on the icon would (for a
  // desktop without a tray).
  virtual util::Result<void> pop_up_menu() { return util::fail("no menu to pop up", util::ErrorKind::not_found); }
};

// The system's tray facility (one per process, never destroyed).
std::shared_ptr<Facility> native();

}  // namespace platform::tray
