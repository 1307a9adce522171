#pragma once
// The tray icon and menu: construction, the menu handler, the recent-conversations
// submenu, and the item changes that the account, the status check and showing or
// hiding the ghost ask for (lib::wire hands them these functions).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/tray.h"
#include "tray/items.h"
#include "update/status.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::tray {

// Guide mode: questions take the guide route and a watcher follows the screen. Not stored.
bool guide_mode();
void set_guide_mode(bool on);
// Automatic mode: safe actions run without the bubble question. Kept as the "auto-mode" marker.
bool auto_mode();
void set_auto_mode(bool on);

// What the menu handler reaches outside the tray, installed by lib::wire; the tests
// hand fakes to create().
struct Services {
  bool french = false;
  // Runs the body on a new detached thread (a thread that cannot start is fatal).
  std::function<void(std::function<void()>)> spawn = default_spawn;
  std::function<bool()> overlay_visible = [] { return true; };
  std::function<void()> send_away = [] {};
  std::function<void(bool)> set_ghost_shown = [](bool) {};
  std::function<void(std::uint64_t)> intro_replay = [](std::uint64_t) {};
  std::function<void()> toggle_session = [] {};
  std::function<void()> account_info = [] {};
  std::function<void()> open_log = [] {};
  std::function<void()> open_account_page = [] {};
  std::function<void(std::string)> open_link = [](std::string) {};
  std::function<void(std::string)> open_path = [](std::string) {};
  // Undoes the journal's newest action and tells the user how it went (on a tray task).
  std::function<void()> undo_last_action = [] {};
  std::function<update::UpdateLinks()> latest_links = [] { return update::UpdateLinks{}; };
  std::function<bool()> autostart_enabled = [] { return false; };
  std::function<bool(bool)> autostart_set = [](bool) { return false; };  // returns the state read back
  // Ends the process with exit code 0 (the log line is already written).
  std::function<void()> quit = default_quit;
  // Called once when the icon has nowhere to show: tells the user so in the bubble.
  std::function<void(const std::string& text)> tell_no_tray = [](const std::string&) {};

  static void default_spawn(std::function<void()> body);
  static void default_quit();
};

// What the bubble says when the desktop has no notification area for the icon.
std::string no_tray_text(bool french);

util::Wired<Services>& services();

// The four check items the handler needs, in this order.
struct CheckItems {
  TrayItem guide, auto_mode, power_saver, autostart;
};

// The single handler of the tray menu, called on the main thread with the clicked id.
class MenuHandler {
 public:
  MenuHandler(CheckItems checks, ItemStore& state, Services services);
  void operator()(const std::string& id) const;

 private:
  void toggle() const;
  void guide() const;
  void automatic() const;
  void power_saver() const;
  void autostart() const;
  void intro() const;
  void journal() const;
  void deny() const;
  void undo() const;
  void memories() const;
  void forget() const;
  void update_link(bool update) const;
  void appearance_change(const std::string& id) const;
  void resume(const std::string& rest) const;
  void open_file_in_thread(std::string path) const;

  CheckItems checks_;
  ItemStore& state_;
  Services services_;
};

// Builds every item, the menu, the five tray states, fills "recent" and shows the icon.
// The error is the tray facility's first one.
util::Status create(std::shared_ptr<platform::tray::Facility> facility, ItemStore& state, Services services);
// The same with the system's facility, the program's item store and the installed services.
util::Status create();

// Pops the menu up at the mouse pointer (a desktop without a tray asks for it with a
// second launch); the facility's error, or "no tray" before the menu exists.
util::Status pop_up_menu(ItemStore& state);
util::Status pop_up_menu();

// Rebuilds "recent" from the stored conversations when the list changed.
void refresh_recent_menu(ItemStore& state, bool french);
void refresh_recent_menu();

// Retitles the show/hide item for the ghost shown or hidden.
void show_toggle_state(ItemStore& state, bool french, bool shown);
void show_toggle_state(bool shown);

// Retitles the sign-in / sign-out item.
void set_session_item_text(ItemStore& state, const std::string& text);
void set_session_item_text(const std::string& text);

// The "update-app" and "announcement" items: out of the menu, retitled, back in at a
// position (0 = first). Other ids and a tray not built yet are ignored.
void remove_update_item(ItemStore& state, const std::string& id);
void set_update_item_text(ItemStore& state, const std::string& id, const std::string& text);
void insert_update_item(ItemStore& state, const std::string& id, int position);
void remove_update_item(const std::string& id);
void set_update_item_text(const std::string& id, const std::string& text);
void insert_update_item(const std::string& id, int position);

// The whole memories file written with no memory (its header only).
void save_empty_memories(bool french);

// local data folder / "state" / "actions.jsonl".
std::filesystem::path journal_path();

}  // namespace velorin::tray
