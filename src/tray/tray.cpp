#include "tray/tray.h"

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "account.h"
#include "appearance/appearance.h"
#include "brain/conversations.h"
#include "desk/win/overlay_shape.h"
#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "log.h"
#include "memory.h"
#include "machine/gate.h"
#include "machine/journal.h"
#include "markers.h"
#include "paths.h"
#include "power.h"
#include "page_events/answer.h"
#include "page_events/page_events.h"
#include "platform/env.h"
#include "platform/installed_apps.h"
#include "shell_bridge/state.h"
#include "tray/menu.h"
#include "util/threads.h"
#include "util/utf.h"

namespace velorin::tray {

namespace {

std::atomic<bool> guide_flag{false};
std::atomic<bool> auto_flag{false};

namespace fs = std::filesystem;
using platform::tray::Facility;
using platform::tray::Kind;

bool file_exists(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error);
}

// Creates one entry (and a submenu's children) and records every item by id.
util::Status build(Facility& facility, const std::shared_ptr<Facility>& shared, const Entry& entry,
                   platform::tray::Handle parent, std::map<std::string, TrayItem>& items) {
  const platform::tray::Handle made =
      TRY(facility.create(platform::tray::NewItem{entry.kind, entry.id, entry.text, entry.checked, entry.enabled}));
  if (!entry.id.empty()) items[entry.id] = TrayItem{shared, made, entry.id};
  for (const Entry& child : entry.children) TRY(build(facility, shared, child, made, items));
  if (parent != 0) TRY(facility.append(parent, made));
  return {};
}

}  // namespace

// ---------------------------------------------------------------- files

fs::path journal_path() { return paths::local_dir() / "state" / "actions.jsonl"; }

void save_empty_memories(bool french) {
  // The memories are the user's own: written private and whole, like every file the program keeps.
  const fs::path file = paths::roaming_dir() / "souvenirs.txt";
  // A failure is ignored, as every file error of the menu's items is.
  (void)paths::save_private(file, memories_header(french));
}

// ---------------------------------------------------------------- services

void Services::default_spawn(std::function<void()> body) { util::spawn("tray_task", std::move(body)); }
void Services::default_quit() { std::_Exit(0); }

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

bool guide_mode() { return guide_flag.load(); }
void set_guide_mode(bool on) { guide_flag.store(on); }
bool auto_mode() { return auto_flag.load(); }
void set_auto_mode(bool on) { auto_flag.store(on); }

ItemStore& item_store() {
  static auto* store = new ItemStore();  // outlives every thread
  return *store;
}

// ---------------------------------------------------------------- the handler

MenuHandler::MenuHandler(CheckItems checks, ItemStore& state, Services services)
    : checks_(std::move(checks)), state_(state), services_(std::move(services)) {}

void MenuHandler::operator()(const std::string& id) const {
  const Services& s = services_;
  if (id == "toggle") return toggle();
  if (id == "guide") return guide();
  if (id == "auto") return automatic();
  if (id == "power-saver") return power_saver();
  if (id == "autostart") return autostart();
  if (id == "session") return s.spawn([f = s.toggle_session] { f(); });
  if (id == "account") return s.spawn([f = s.account_info] { f(); });
  if (id == "open-log") return s.spawn([f = s.open_log] { f(); });
  if (id == "web-conversations") return s.spawn([f = s.open_account_page] { f(); });
  if (id == "intro") return intro();
  if (id == "journal") return journal();
  if (id == "deny") return deny();
  if (id == "undo") return undo();
  if (id == "memories") return memories();
  if (id == "forget") return forget();
  if (id == "update-app") return update_link(true);
  if (id == "announcement") return update_link(false);
  if (id == "quit") {
    log::info("arrêt (menu Quitter)");
    s.quit();
    return;
  }
  if (id.rfind("appearance:", 0) == 0) return appearance_change(id);
  if (id.rfind("conv:", 0) == 0) return resume(id.substr(5));
}

void MenuHandler::toggle() const {
  if (services_.overlay_visible()) {
    services_.send_away();
    return;
  }
  shell_bridge::next_visibility_generation();
  services_.set_ghost_shown(true);
}

void MenuHandler::guide() const {
  const bool on = checks_.guide.checked();
  log::info(on ? "mode guide : activé" : "mode guide : désactivé");
  guide_flag.store(on);
  // Either way the question in flight and any older watcher stop. Ticking the item
  // takes no picture: the screen is watched only from the next answer on, once the user
  // has asked something.
  shell_bridge::next_question_generation();
}

void MenuHandler::automatic() const {
  const bool on = checks_.auto_mode.checked();
  auto_flag.store(on);
  markers::set("auto-mode", on);
}

void MenuHandler::power_saver() const {
  const bool on = checks_.power_saver.checked();
  log::info(on ? "économiseur d'énergie (menu) : activé" : "économiseur d'énergie (menu) : désactivé");
  power::set_saver_menu(on);
  markers::set("power-saver", on);
  page_events::emit(page_events::Id::power_saver, power::effective());
}

void MenuHandler::autostart() const {
  const bool wanted = !services_.autostart_enabled();
  const bool result = services_.autostart_set(wanted);
  (void)checks_.autostart.set_checked(result);  // the mark is only a view of the state read back
}

void MenuHandler::intro() const {
  const std::uint64_t generation = intro::next_generation();
  services_.spawn([f = services_.intro_replay, generation] { f(generation); });
}

void MenuHandler::open_file_in_thread(std::string path) const {
  services_.spawn([f = services_.open_path, path = std::move(path)] { f(path); });
}

void MenuHandler::journal() const {
  const fs::path path = journal_path();
  // Created the way the journal's own appends create it (private, never through a
  // link, never replacing lines that an action appends at the same moment). A journal
  // that cannot be made is still opened: the opener tells the user why it fails.
  if (!file_exists(path)) (void)machine::journal_ready();
  open_file_in_thread(util::path_to_utf8(path));
}

void MenuHandler::deny() const {
  // A list that cannot be created is still opened: the opener tells the user why it fails.
  (void)machine::ensure_deny_list(services_.french);
  open_file_in_thread(util::path_to_utf8(machine::deny_list_path()));
}

void MenuHandler::undo() const {
  services_.spawn([f = services_.undo_last_action] { f(); });
}

void MenuHandler::memories() const {
  (void)memory::ensure_file();
  open_file_in_thread(util::path_to_utf8(memory::memories_path()));
}

void MenuHandler::forget() const {
  // Under the memories' own lock, so that a turn writing a memory meanwhile loses nothing.
  (void)memory::forget_all();
  log::info("souvenirs effacés depuis le menu");
}

void MenuHandler::update_link(bool update) const {
  const update::UpdateLinks links = services_.latest_links();
  std::optional<std::string> link;
  if (update && links.update) link = links.update->second;
  if (!update && links.announcement) link = links.announcement;
  if (!link) return;
  services_.spawn([f = services_.open_link, link = std::move(*link)]() mutable { f(std::move(link)); });
}

void MenuHandler::appearance_change(const std::string& id) const {
  if (const auto chosen = appearance::match_menu_id(appearance::current(), id)) {
    appearance::set(*chosen);
    const nlohmann::json value = appearance::to_json(*chosen);
    log::info("apparence : " + value.dump());
    page_events::emit(page_events::Id::appearance, value);
    // The ghost's box follows its size where the overlay is cut down to it.
    desk::win::reshape_overlay();
  }
  // The facility flipped the clicked mark on its own: set all nine from the real state.
  const Appearance current = appearance::current();
  const auto items = state_.try_get<AppearanceItems>();
  if (!items) return;
  for (const TrayItem& item : items->items) (void)item.set_checked(is_current_appearance_item(current, item.id));
}

void MenuHandler::resume(const std::string& rest) const {
  const auto id = parse_conversation_id(rest);
  if (!id) return;
  const auto answer = brain::resume_conversation(*id);
  if (!answer) return;
  page_events::emit(page_events::Id::answer, page_events::resumed_answer_payload(*answer));
}

// ---------------------------------------------------------------- construction

util::Status create(std::shared_ptr<Facility> facility, ItemStore& state, Services services) {
  const bool french = services.french;
  const auto tell_no_tray = services.tell_no_tray;
  auto_flag.store(markers::is_on("auto-mode"));
  MenuSettings settings;
  settings.french = french;
  settings.auto_mode = auto_flag.load();
  settings.power_saver = power::saver_menu();
  settings.autostart = services.autostart_enabled();
  settings.appearance = appearance::current();
  settings.session_label = account::session_item_label();

  const platform::tray::Handle menu = TRY(facility->create(platform::tray::NewItem{Kind::Menu, "", "", false, true}));
  std::map<std::string, TrayItem> items;
  for (const Entry& entry : menu_entries(settings)) TRY(build(*facility, facility, entry, menu, items));
  for (const Entry& entry : {update_entry(french), announcement_entry(french)})
    TRY(build(*facility, facility, entry, 0, items));

  auto recent = std::make_shared<RecentMenu>();
  recent->menu = items["recent"];
  state.manage(recent);
  auto appearance_items = std::make_shared<AppearanceItems>();
  for (const char* id : appearance::menu_ids()) appearance_items->items.push_back(items[id]);
  state.manage(appearance_items);
  const TrayItem toggle = items["toggle"];
  state.manage(std::make_shared<ToggleItem>(
      ToggleItem{[toggle](const std::string& text) { (void)toggle.set_text(text); }, toggle}));
  state.manage(std::make_shared<SessionItem>(SessionItem{items["session"]}));
  state.manage(std::make_shared<UpdateMenu>(
      UpdateMenu{TrayItem{facility, menu, ""}, items["update-app"], items["announcement"]}));

  refresh_recent_menu(state, french);

  const MenuHandler handler(CheckItems{items["guide"], items["auto"], items["power-saver"], items["autostart"]}, state,
                            std::move(services));
  const platform::tray::IconPlace shown =
      TRY(facility->show_icon(menu, "Velorin", [handler](const std::string& id) { handler(id); }));
  i18n::note_tray_shown(shown.in_tray);
  if (!shown.in_tray) {
    // Named so that the user can type it: `velorin` is not on PATH after a run from the
    // build folder, and only an installed entry offers the applications' "Menu" action.
    const auto executable = platform::executable_path();
    i18n::note_menu_reach(
        i18n::menu_command(platform::program_on_path("velorin"), executable ? util::path_to_utf8(*executable) : ""),
        platform::app_has_action("velorin.desktop", "menu"));
    log::warn("icône de la barre d'état invisible : " + shown.why_not);
    // Without the icon the menu is out of reach: sign-in, settings and quitting with it.
    // The icon still appears if a tray host starts later.
    tell_no_tray(no_tray_text(french));
  }
  return {};
}

std::string no_tray_text(bool french) {
  const std::string hide = i18n::shortcut_words("H", french);
  if (i18n::kThisDesktop == i18n::Desktop::Linux) {
    // No icon, but the menu is still one command away: the running ghost pops it up.
    // The command as the user can type it; the applications' action only where an
    // installed entry carries it.
    const std::string command = i18n::menu_command();
    const bool action = i18n::menu_app_action();
    return french ? "Je ne trouve pas de zone de notification pour mon icône. Mon menu (connexion, réglages, "
                    "quitter) s'ouvre près de la souris avec la commande « " +
                        command + " »" +
                        (action ? " ou l'action « Menu » de Velorin dans tes applications" : "") + ". " + hide +
                        " me cache et me fait revenir."
                  : "I can't find a system tray for my icon. My menu (sign in, settings, quit) opens beside the "
                    "mouse with the command \"" +
                        command + "\"" + (action ? " or the \"Menu\" action of Velorin in your applications" : "") +
                        ". " + hide + " hides me and brings me back.";
  }
  return french ? "Je ne trouve pas de zone de notification : mon menu (connexion, réglages, quitter) a besoin "
                  "d'une barre d'état système. " + hide + " me cache et me fait revenir."
                : "I can't find a system tray: my menu (sign in, settings, quit) needs one. " + hide +
                      " hides me and brings me back.";
}

util::Status pop_up_menu(ItemStore& state) {
  const auto menu = state.try_get<UpdateMenu>();
  if (!menu || !menu->menu.facility) return util::fail("no tray", util::ErrorKind::not_found);
  return menu->menu.facility->pop_up_menu();
}

util::Status pop_up_menu() { return pop_up_menu(item_store()); }

util::Status create() {
  auto facility = platform::tray::native();
  Services installed = services().get();
  const auto quit = installed.quit;
  installed.quit = [facility, quit] {
    // The icon goes first, so that the panel does not keep a dead entry.
    if (facility) facility->remove_icon();
    quit();
  };
  return create(facility, item_store(), std::move(installed));
}

// ---------------------------------------------------------------- recent conversations

void refresh_recent_menu(ItemStore& state, bool french) {
  const auto recent = state.try_get<RecentMenu>();
  if (!recent || !recent->menu.facility) return;
  auto list = brain::recent_conversations();
  std::lock_guard lock(recent->shown_lock);
  if (recent->shown && *recent->shown == list) return;
  Facility& facility = *recent->menu.facility;
  const platform::tray::Handle submenu = recent->menu.handle;
  if (const auto old = facility.children(submenu))
    for (const platform::tray::Handle child : *old) (void)facility.destroy(child);
  for (const Entry& entry : recent_entries(list, french)) {
    const auto made =
        facility.create(platform::tray::NewItem{entry.kind, entry.id, entry.text, entry.checked, entry.enabled});
    if (made) (void)facility.append(submenu, *made);
  }
  recent->shown = std::move(list);
}

void refresh_recent_menu() { refresh_recent_menu(item_store(), i18n::is_french()); }

// ---------------------------------------------------------------- item changes asked from outside

void show_toggle_state(ItemStore& state, bool french, bool shown) {
  const auto item = state.try_get<ToggleItem>();
  if (item) (void)item->set_text(toggle_text(french, shown));
}

void show_toggle_state(bool shown) { show_toggle_state(item_store(), i18n::is_french(), shown); }

void set_session_item_text(ItemStore& state, const std::string& text) {
  if (const auto session = state.try_get<SessionItem>()) (void)session->item.set_text(text);
}

void set_session_item_text(const std::string& text) { set_session_item_text(item_store(), text); }

namespace {

const TrayItem* update_item(const UpdateMenu& menu, const std::string& id) {
  if (id == "update-app") return &menu.update;
  if (id == "announcement") return &menu.announcement;
  return nullptr;
}

}  // namespace

void remove_update_item(ItemStore& state, const std::string& id) {
  const auto menu = state.try_get<UpdateMenu>();
  if (!menu || !menu->menu.facility) return;
  if (const TrayItem* item = update_item(*menu, id)) (void)menu->menu.facility->remove(menu->menu.handle, item->handle);
}

void set_update_item_text(ItemStore& state, const std::string& id, const std::string& text) {
  const auto menu = state.try_get<UpdateMenu>();
  if (!menu) return;
  if (const TrayItem* item = update_item(*menu, id)) (void)item->set_text(text);
}

void insert_update_item(ItemStore& state, const std::string& id, int position) {
  const auto menu = state.try_get<UpdateMenu>();
  if (!menu || !menu->menu.facility) return;
  if (const TrayItem* item = update_item(*menu, id))
    (void)menu->menu.facility->insert(menu->menu.handle, item->handle, static_cast<std::size_t>(std::max(position, 0)));
}

void remove_update_item(const std::string& id) { remove_update_item(item_store(), id); }
void set_update_item_text(const std::string& id, const std::string& text) {
  set_update_item_text(item_store(), id, text);
}
void insert_update_item(const std::string& id, int position) { insert_update_item(item_store(), id, position); }

}  // namespace velorin::tray
