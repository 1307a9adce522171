// The tray menu: its model in both languages, the construction through a fake tray
// facility, the menu handler's steps, the recent-conversations submenu, the hooks for
// the account and update code, and the shortcut handler and registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "appearance/appearance.h"
#include "brain/conversations.h"
#include "desk/win/windows.h"
#include "guide.h"
#include "i18n/i18n.h"
#include "intro/state.h"
#include "markers.h"
#include "power.h"
#include "shell_bridge/state.h"
#include "support/backend_support.h"
#include "support/page_events.h"
#include "support/test_support.h"
#include "tray/menu.h"
#include "tray/tray.h"
#include "util/utf.h"
#include "util/wiring.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velorin {
namespace {

// The hide shortcut as this system's texts name it.
std::string hide_keys() { return i18n::kThisDesktop == i18n::Desktop::Windows ? "Windows + Alt + H" : "Super + Alt + H"; }


using platform::tray::Handle;
using platform::tray::Kind;
using platform::tray::NewItem;

// An in-memory tray facility that behaves like the native ones: a click flips a check
// item's mark, then calls the handler; setting a mark from code calls nothing.
class FakeTray : public platform::tray::Facility {
 public:
  struct Node {
    NewItem item;
    std::vector<Handle> children;
  };

  platform::tray::Made create(const NewItem& item) override {
    if (fail_on && *fail_on == item.id) return util::fail("fake failure");
    ++creates;
    nodes[next] = Node{item, {}};
    return next++;
  }
  std::optional<std::string> append(Handle menu, Handle child) override {
    return insert(menu, child, static_cast<std::size_t>(-1));
  }
  std::optional<std::string> insert(Handle menu, Handle child, std::size_t position) override {
    if (!nodes.count(menu) || !nodes.count(child)) return "no such item";
    detach(child);
    auto& list = nodes[menu].children;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())), child);
    return std::nullopt;
  }
  std::optional<std::string> remove(Handle menu, Handle child) override {
    if (!nodes.count(menu)) return "no such menu";
    std::erase(nodes[menu].children, child);
    return std::nullopt;
  }
  std::optional<std::vector<Handle>> children(Handle menu) override {
    if (!nodes.count(menu)) return std::nullopt;
    return nodes[menu].children;
  }
  std::optional<std::string> destroy(Handle item) override {
    detach(item);
    nodes.erase(item);
    ++destroys;
    return std::nullopt;
  }
  std::optional<std::string> set_text(Handle item, const std::string& text) override {
    if (!nodes.count(item)) return "no such item";
    nodes[item].item.text = text;
    return std::nullopt;
  }
  std::optional<bool> checked(Handle item) override {
    if (!nodes.count(item) || nodes[item].item.kind != Kind::Check) return std::nullopt;
    return nodes[item].item.checked;
  }
  std::optional<std::string> set_checked(Handle item, bool value) override {
    if (!nodes.count(item)) return "no such item";
    nodes[item].item.checked = value;
    return std::nullopt;
  }
  platform::tray::Shown show_icon(Handle menu, const std::string& text, platform::tray::ClickHandler handler) override {
    icon_menu = menu;
    tooltip = text;
    on_click = std::move(handler);
    return {std::nullopt, warning};
  }
  void remove_icon() override { icon_removed = true; }
  // What show_icon reports: set to play a desktop with no notification area.
  std::optional<std::string> warning;

  // Test side.
  void detach(Handle child) {
    for (auto& [handle, node] : nodes) std::erase(node.children, child);
  }
  Handle find(const std::string& id) const {
    for (const auto& [handle, node] : nodes)
      if (node.item.id == id) return handle;
    return 0;
  }
  const NewItem& item(const std::string& id) { return nodes.at(find(id)).item; }
  std::vector<std::string> ids(Handle menu) {
    std::vector<std::string> out;
    for (const Handle child : nodes.at(menu).children) out.push_back(nodes.at(child).item.id);
    return out;
  }
  void click(const std::string& id) {
    const Handle handle = find(id);
    ASSERT_NE(handle, 0u) << id;
    if (nodes[handle].item.kind == Kind::Check) nodes[handle].item.checked = !nodes[handle].item.checked;
    on_click(id);
  }

  std::map<Handle, Node> nodes;
  Handle next = 1;
  Handle icon_menu = 0;
  std::string tooltip;
  platform::tray::ClickHandler on_click;
  bool icon_removed = false;
  int creates = 0, destroys = 0;
  std::optional<std::string> fail_on;
};

// ---------------------------------------------------------------- the model

std::vector<std::string> ids_of(const std::vector<tray::Entry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

tray::MenuSettings settings(bool french) {
  tray::MenuSettings s;
  s.french = french;
  s.session_label = french ? "Se connecter" : "Sign in";
  return s;
}

TEST(TrayMenuModel, EighteenEntriesInOrderWithTheirIds) {
  const auto entries = tray::menu_entries(settings(false));
  EXPECT_EQ(ids_of(entries),
            (std::vector<std::string>{"toggle", "appearance", "guide", "memories", "forget", "auto", "undo", "journal",
                                      "deny", "power-saver", "recent", "web-conversations", "account", "session",
                                      "intro", "open-log", "autostart", "quit"}));
  std::set<std::string> checks;
  for (const auto& e : entries) {
    EXPECT_NE(e.kind, Kind::Separator);
    EXPECT_TRUE(e.enabled);
    if (e.kind == Kind::Check) checks.insert(e.id);
  }
  EXPECT_EQ(checks, (std::set<std::string>{"guide", "auto", "power-saver", "autostart"}));
  EXPECT_EQ(entries[1].kind, Kind::Submenu);
  EXPECT_EQ(entries[10].kind, Kind::Submenu);
  EXPECT_TRUE(entries[10].children.empty());
}

TEST(TrayMenuModel, TextsInBothLanguages) {
  const auto fr = tray::menu_entries(settings(true));
  const auto en = tray::menu_entries(settings(false));
  const std::vector<std::string> french = {
      "Masquer le velorin (" + hide_keys() + ")", "Apparence", "Mode guide", "Ce dont je me souviens…", "Tout oublier",
      "Mode auto (actions sans risque)", "Annuler la dernière action", "Journal des actions", "Liste de refus…",
      "Économiseur d'énergie", "Conversations récentes", "Mes conversations sur le site", "Mon compte",
      "Se connecter", "Revoir la présentation", "Ouvrir le journal", "Lancer au démarrage", "Quitter"};
  const std::vector<std::string> english = {
      "Hide the ghost (" + hide_keys() + ")", "Appearance", "Guide mode", "What I remember…", "Forget everything",
      "Auto mode (safe actions)", "Undo the last action", "Action log", "Deny list…", "Power saver",
      "Recent conversations", "My conversations on the website", "My account", "Sign in", "Replay the intro",
      "Open the app log", "Launch at startup", "Quit"};
  for (std::size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(fr[i].text, french[i]);
    EXPECT_EQ(en[i].text, english[i]);
  }
  EXPECT_EQ(tray::update_entry(true).text, "Mettre à jour Velorin");
  EXPECT_EQ(tray::update_entry(false).text, "Update Velorin");
  EXPECT_EQ(tray::update_entry(false).id, "update-app");
  EXPECT_EQ(tray::announcement_entry(true).text, "Voir l'annonce");
  EXPECT_EQ(tray::announcement_entry(false).text, "See the announcement");
  EXPECT_EQ(tray::announcement_entry(false).id, "announcement");
  EXPECT_EQ(tray::toggle_text(true, false), "Afficher le velorin (" + hide_keys() + ")");
  EXPECT_EQ(tray::toggle_text(false, false), "Show the ghost (" + hide_keys() + ")");
}

TEST(TrayMenuModel, AppearanceSubmenuHasOneSeparatorAndOneMarkPerGroup) {
  auto s = settings(false);
  const auto sub = tray::menu_entries(s)[1].children;
  ASSERT_EQ(sub.size(), 10u);
  EXPECT_EQ(ids_of(sub), (std::vector<std::string>{"appearance:size:small", "appearance:size:medium",
                                                   "appearance:size:large", "", "appearance:follow",
                                                   "appearance:corner:bottom-right", "appearance:corner:bottom-left",
                                                   "appearance:corner:top-right", "appearance:corner:top-left",
                                                   "appearance:discreet"}));
  EXPECT_EQ(sub[3].kind, Kind::Separator);
  EXPECT_EQ(sub[2].text, "Large");
  EXPECT_EQ(sub[4].text, "Follows the mouse");
  std::vector<std::string> ticked;
  for (const auto& e : sub) {
    if (e.kind != Kind::Separator) {
      EXPECT_EQ(e.kind, Kind::Check);
    }
    if (e.checked) ticked.push_back(e.id);
  }
  EXPECT_EQ(ticked, (std::vector<std::string>{"appearance:size:medium", "appearance:follow"}));

  s.appearance = Appearance{Size::Small, Placement::Corner, Corner::TopLeft};
  s.french = true;
  ticked.clear();
  const auto fr = tray::menu_entries(s)[1].children;
  for (const auto& e : fr)
    if (e.checked) ticked.push_back(e.id);
  EXPECT_EQ(ticked, (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
  EXPECT_EQ(fr[2].text, "Grand");
  EXPECT_EQ(fr[4].text, "Suit la souris");
  EXPECT_EQ(fr[9].text, "Discret (seulement l'icône)");
}

TEST(TrayMenuModel, InitialMarksFollowTheSettings) {
  auto s = settings(false);
  const auto off = tray::menu_entries(s);
  EXPECT_FALSE(off[2].checked);   // guide: never ticked at start
  EXPECT_FALSE(off[5].checked);   // auto
  EXPECT_FALSE(off[9].checked);   // power-saver
  EXPECT_FALSE(off[16].checked);  // autostart
  s.auto_mode = s.power_saver = s.autostart = true;
  s.session_label = "Sign out";
  const auto on = tray::menu_entries(s);
  EXPECT_FALSE(on[2].checked);
  EXPECT_TRUE(on[5].checked);
  EXPECT_TRUE(on[9].checked);
  EXPECT_TRUE(on[16].checked);
  EXPECT_EQ(on[13].text, "Sign out");
}

TEST(TrayMenuModel, RecentItemsAndThePlaceholder) {
  auto none = tray::recent_entries({}, true);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].id, "conv:none");
  EXPECT_EQ(none[0].text, "Aucune conversation");
  EXPECT_FALSE(none[0].enabled);
  EXPECT_EQ(tray::recent_entries({}, false)[0].text, "No conversations");
  const auto two = tray::recent_entries({{18446744073709551615ull, "b"}, {7, "a"}}, false);
  EXPECT_EQ(ids_of(two), (std::vector<std::string>{"conv:18446744073709551615", "conv:7"}));
  EXPECT_TRUE(two[0].enabled);
  EXPECT_EQ(two[1].text, "a");
}

TEST(TrayMenuModel, ConversationIdsAreStrictDecimal) {
  EXPECT_EQ(tray::parse_conversation_id("42"), 42u);
  EXPECT_EQ(tray::parse_conversation_id("+42"), 42u);
  EXPECT_EQ(tray::parse_conversation_id("18446744073709551615"), 18446744073709551615ull);
  for (const char* bad : {"", "+", "-1", "none", "18446744073709551616", "1 ", " 1", "++1", "1a", "0x1"})
    EXPECT_FALSE(tray::parse_conversation_id(bad)) << bad;
}

TEST(TrayMenuModel, DenyListHeaderIsEightCommentLines) {
  for (const bool french : {true, false}) {
    const std::string header = tray::deny_header(french);
    ASSERT_EQ(std::count(header.begin(), header.end(), '\n'), 8);
    EXPECT_EQ(header.back(), '\n');
    EXPECT_EQ(header.find('\r'), std::string::npos);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = header.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(header.substr(start, end - start));
    const std::vector<std::string> kinds = french
        ? std::vector<std::string>{"chemin", "appli", "lien", "reglage", "commande", "touches"}
        : std::vector<std::string>{"path", "app", "link", "setting", "command", "keys"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i + 2].rfind("#   " + kinds[i] + " ", 0), 0u) << lines[i + 2];
  }
  EXPECT_EQ(tray::deny_header(true).rfind("# Liste de refus de Velorin : ce qu'il ne fera jamais, même si tu dis oui.\n"
                                          "# Une règle par ligne, par exemple :\n#   chemin ~/Documents/Impôts\n",
                                          0),
            0u);
  EXPECT_EQ(tray::deny_header(false).rfind("# Velorin's deny list: what it will never do, even if you say yes.\n"
                                           "# One rule per line, for example:\n#   path ~/Documents/Taxes\n",
                                           0),
            0u);
  EXPECT_EQ(tray::memories_header(false),
            "# What Velorin remembers about you, one memory per line.\n"
            "# Change or delete anything you like: it reads this again with every question.\n");
}

// ---------------------------------------------------------------- construction and handler

struct Calls {
  std::vector<std::string> log;  // what the fake services saw, in order
  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  std::vector<std::string> opened;  // paths
  std::vector<std::string> links;
  bool visible = true;
  bool autostart = false;
  bool autostart_writable = true;
  update::UpdateLinks links_known;
  int spawned = 0;
  std::vector<std::string> told;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk::win::mark_started();  // an appearance change reshapes the overlay, as in the program
    appearance::reset_cache_for_tests();
    brain::unload_for_tests();
    power::set_saver_menu(false);
    power::set_saver_windows(false);
    tray::set_guide_mode(false);
    tray::set_auto_mode(false);
    recorder.emplace([this](const std::string& event, const nlohmann::json& payload, const std::optional<std::string>&) {
      calls.emitted.emplace_back(event, payload);
    });
  }
  void TearDown() override {
    recorder.reset();
    appearance::reset_cache_for_tests();
    brain::unload_for_tests();
  }

  tray::Services services(bool french = false) {
    tray::Services s;
    s.french = french;
    s.spawn = [this](std::function<void()> body) {
      ++calls.spawned;
      body();  // at once, on the test's thread
    };
    s.overlay_visible = [this] { return calls.visible; };
    s.send_away = [this] { calls.log.push_back("send_away"); };
    s.set_ghost_shown = [this](bool shown) { calls.log.push_back(shown ? "shown" : "hidden"); };
    s.intro_replay = [this](std::uint64_t g) { calls.log.push_back("intro " + std::to_string(g)); };
    s.toggle_session = [this] { calls.log.push_back("toggle_session"); };
    s.account_info = [this] { calls.log.push_back("account_info"); };
    s.open_log = [this] { calls.log.push_back("open_log"); };
    s.open_account_page = [this] { calls.log.push_back("open_account_page"); };
    s.open_link = [this](std::string link) { calls.links.push_back(link); };
    s.open_path = [this](std::string path) { calls.opened.push_back(path); };
    s.undo_last_action = [this] { calls.log.push_back("undo_last_action"); };
    s.latest_links = [this] { return calls.links_known; };
    s.autostart_enabled = [this] { return calls.autostart; };
    s.autostart_set = [this](bool on) {
      if (calls.autostart_writable) calls.autostart = on;
      return calls.autostart;
    };
    s.quit = [this] { calls.log.push_back("quit"); };
    s.tell_no_tray = [this](const std::string& text) { calls.told.push_back(text); };
    return s;
  }

  void build(bool french = false) {
    ASSERT_EQ(tray::create(fake, state, services(french)), std::nullopt);
  }

  std::string log_text() const {
    std::error_code ec;
    if (!std::filesystem::exists(folders.local() / "state" / "velorin.log", ec)) return {};
    return test::read_file(folders.local() / "state" / "velorin.log");
  }

  test::DataFolders folders;
  std::shared_ptr<FakeTray> fake = std::make_shared<FakeTray>();
  tray::ItemStore state;
  Calls calls;
  std::optional<test::PageEvents> recorder;
};

TEST_F(TrayTest, ConstructionBuildsTheMenuTheStatesAndTheIcon) {
  build();
  EXPECT_EQ(fake->tooltip, "Velorin");
  const auto top = fake->ids(fake->icon_menu);
  ASSERT_EQ(top.size(), 18u);
  EXPECT_EQ(top.front(), "toggle");
  EXPECT_EQ(top.back(), "quit");
  // Created, but outside the menu until the status check has something to show.
  EXPECT_NE(fake->find("update-app"), 0u);
  EXPECT_NE(fake->find("announcement"), 0u);
  EXPECT_EQ(std::count(top.begin(), top.end(), "update-app"), 0);
  EXPECT_EQ(fake->item("session").text, i18n::pick("Se connecter", "Sign in"));
  // "recent" was filled once: no conversation yet.
  EXPECT_EQ(fake->ids(fake->find("recent")), (std::vector<std::string>{"conv:none"}));
  EXPECT_FALSE(fake->item("conv:none").enabled);

  ASSERT_TRUE(state.try_get<tray::RecentMenu>());
  ASSERT_TRUE(state.try_get<tray::AppearanceItems>());
  EXPECT_EQ(state.try_get<tray::AppearanceItems>()->items.size(), 9u);
  ASSERT_TRUE(state.try_get<tray::ToggleItem>());
  ASSERT_TRUE(state.try_get<tray::SessionItem>());
  ASSERT_TRUE(state.try_get<tray::UpdateMenu>());
  state.try_get<tray::ToggleItem>()->set_text("Show the ghost (" + hide_keys() + ")");
  EXPECT_EQ(fake->item("toggle").text, "Show the ghost (" + hide_keys() + ")");
}

TEST_F(TrayTest, AutoModeMarkerTicksAutoAndTurnsTheModeOn) {
  markers::set("auto-mode", true);
  power::set_saver_menu(true);
  calls.autostart = true;
  build(true);
  EXPECT_TRUE(tray::auto_mode());
  EXPECT_TRUE(fake->item("auto").checked);
  EXPECT_TRUE(fake->item("power-saver").checked);
  EXPECT_TRUE(fake->item("autostart").checked);
  EXPECT_FALSE(fake->item("guide").checked);
  EXPECT_EQ(fake->item("toggle").text, "Masquer le velorin (" + hide_keys() + ")");
  EXPECT_EQ(fake->item("conv:none").text, "Aucune conversation");
}

TEST_F(TrayTest, AnIconWithNowhereToShowIsToldOnceInTheUsersLanguage) {
  struct Case {
    std::optional<std::string> warning;
    bool french;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {std::nullopt, false, {}},
      {"no host", false, {tray::no_tray_text(false)}},
      {"no host", true, {tray::no_tray_text(true)}},
  };
  for (const Case& c : cases) {
    fake = std::make_shared<FakeTray>();
    fake->warning = c.warning;
    calls.told.clear();
    tray::ItemStore fresh;
    ASSERT_EQ(tray::create(fake, fresh, services(c.french)), std::nullopt);
    EXPECT_EQ(calls.told, c.told) << c.french;
  }
  // What it says: the menu needs a system tray, and the shortcut that hides the ghost.
  EXPECT_NE(tray::no_tray_text(false).find("system tray"), std::string::npos);
  if (i18n::kThisDesktop == i18n::Desktop::Linux) {
    // Without a tray the menu is still one command away.
    EXPECT_NE(tray::no_tray_text(false).find("\"velorin --menu\""), std::string::npos);
    EXPECT_NE(tray::no_tray_text(true).find("« velorin --menu »"), std::string::npos);
    EXPECT_EQ(tray::no_tray_text(false).find("clock"), std::string::npos);
    EXPECT_EQ(tray::no_tray_text(true).find("horloge"), std::string::npos);
  }
  EXPECT_NE(tray::no_tray_text(false).find(hide_keys()), std::string::npos);
  EXPECT_NE(tray::no_tray_text(true).find("zone de notification"), std::string::npos);
  EXPECT_NE(tray::no_tray_text(true).find(hide_keys()), std::string::npos);
}

TEST_F(TrayTest, AFacilityErrorEndsTheConstruction) {
  fake->fail_on = "appearance:discreet";
  EXPECT_EQ(tray::create(fake, state, services()), "fake failure");
  EXPECT_EQ(fake->icon_menu, 0u);
  EXPECT_FALSE(state.try_get<tray::RecentMenu>());
}

TEST_F(TrayTest, GuideTwiceLogsAndBumpsTheQuestionGeneration) {
  build();
  const auto before = shell_bridge::question_generation();
  fake->click("guide");
  EXPECT_TRUE(tray::guide_mode());
  fake->click("guide");
  EXPECT_FALSE(tray::guide_mode());
  EXPECT_EQ(shell_bridge::question_generation(), before + 2);
  const std::string log = log_text();
  const auto on = log.find("INFO mode guide : activé");
  ASSERT_NE(on, std::string::npos);
  EXPECT_NE(log.find("INFO mode guide : désactivé", on), std::string::npos);
  EXPECT_FALSE(markers::is_on("guide"));  // guide mode is never stored
}

TEST_F(TrayTest, GuideSwitchedOnStartsAWatcherUnderANewGeneration) {
  build();
  std::vector<std::uint64_t> started;  // the generation of each watcher started
  guide::WatchServices watch = guide::services().defaults();
  watch.guide_on = [] { return tray::guide_mode(); };
  watch.generation = [] { return shell_bridge::question_generation(); };
  watch.bump_generation = [] { return shell_bridge::next_question_generation(); };
  watch.spawn = [&started](std::function<void()>) { started.push_back(shell_bridge::question_generation()); };
  util::Installed<guide::WatchServices> installed(guide::services(), watch);

  const auto before = shell_bridge::question_generation();
  fake->click("guide");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_GT(started[0], before);
  fake->click("guide");  // switched off: no new watcher, and the running one's generation is gone
  EXPECT_EQ(started.size(), 1u);
  EXPECT_GT(shell_bridge::question_generation(), started[0]);
}

TEST_F(TrayTest, AutoWritesItsMarker) {
  build();
  fake->click("auto");
  EXPECT_TRUE(tray::auto_mode());
  EXPECT_TRUE(markers::is_on("auto-mode"));
  fake->click("auto");
  EXPECT_FALSE(tray::auto_mode());
  EXPECT_FALSE(markers::is_on("auto-mode"));
}

TEST_F(TrayTest, PowerSaverSendsTheEffectiveValue) {
  power::set_saver_menu(true);
  markers::set("power-saver", true);
  power::set_saver_windows(true);
  build();
  fake->click("power-saver");  // unticks it
  EXPECT_FALSE(power::saver_menu());
  EXPECT_FALSE(markers::is_on("power-saver"));
  ASSERT_EQ(calls.emitted.size(), 1u);
  EXPECT_EQ(calls.emitted[0].first, "power-saver");
  EXPECT_EQ(calls.emitted[0].second, true);  // the battery saver is still on
  EXPECT_NE(log_text().find("INFO économiseur d'énergie (menu) : désactivé"), std::string::npos);
  power::set_saver_windows(false);
  fake->click("power-saver");
  EXPECT_TRUE(markers::is_on("power-saver"));
  EXPECT_EQ(calls.emitted[1].second, true);
  EXPECT_NE(log_text().find("INFO économiseur d'énergie (menu) : activé"), std::string::npos);
}

TEST_F(TrayTest, AutostartMarkShowsTheStateReadBack) {
  build();
  fake->click("autostart");
  EXPECT_TRUE(calls.autostart);
  EXPECT_TRUE(fake->item("autostart").checked);
  calls.autostart_writable = false;
  fake->click("autostart");  // the facility unticks it, the refused write ticks it again
  EXPECT_TRUE(fake->item("autostart").checked);
}

TEST_F(TrayTest, ToggleHidesOrShows) {
  build();
  const auto before = shell_bridge::visibility_generation();
  fake->click("toggle");
  EXPECT_EQ(calls.log, (std::vector<std::string>{"send_away"}));
  EXPECT_EQ(shell_bridge::visibility_generation(), before);
  calls.visible = false;
  fake->click("toggle");
  EXPECT_EQ(calls.log.back(), "shown");
  EXPECT_EQ(shell_bridge::visibility_generation(), before + 1);
}

TEST_F(TrayTest, ThreadedItemsRunOffTheHandler) {
  build();
  const auto g = intro::generation();
  for (const char* id : {"session", "account", "open-log", "web-conversations", "intro"}) fake->click(id);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"toggle_session", "account_info", "open_log", "open_account_page",
                                                 "intro " + std::to_string(g + 1)}));
  EXPECT_EQ(calls.spawned, 5);
  EXPECT_EQ(intro::generation(), g + 1);
}

TEST_F(TrayTest, JournalIsCreatedEmptyThenOpened) {
  build();
  fake->click("journal");
  const auto path = folders.local() / "state" / "actions.jsonl";
  EXPECT_EQ(test::read_file(path), "");
  test::write_file(path, "{}\n");
  fake->click("journal");
  EXPECT_EQ(test::read_file(path), "{}\n");
  EXPECT_EQ(calls.opened, (std::vector<std::string>(2, util::path_to_utf8(path))));
}

#ifndef _WIN32
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(TrayTest, FilesTheMenuWritesAreTheUsersAlone) {
  // Under a permissive umask the journal and the memories the menu creates are still
  // for the user only, and so is the state folder made on the way.
  const mode_t before = ::umask(022);
  build();
  fake->click("journal");
  tray::save_empty_memories(true);
  ::umask(before);
  const auto journal = folders.local() / "state" / "actions.jsonl";
  EXPECT_EQ(test::read_file(journal), "");
  EXPECT_EQ(mode_of(journal), 0600u);
  EXPECT_EQ(mode_of(journal.parent_path()), 0700u);
  const auto memories = folders.roaming() / "souvenirs.txt";
  EXPECT_EQ(test::read_file(memories), tray::memories_header(true));
  EXPECT_EQ(mode_of(memories), 0600u);
  // A journal that exists keeps its lines: creating it never replaces it.
  test::write_file(journal, "{}\n");
  fake->click("journal");
  EXPECT_EQ(test::read_file(journal), "{}\n");
}
#endif

TEST_F(TrayTest, UndoRunsOffTheHandler) {
  build();
  fake->click("undo");
  EXPECT_EQ(calls.log, (std::vector<std::string>{"undo_last_action"}));
  EXPECT_EQ(calls.spawned, 1);
}

TEST_F(TrayTest, DenyListGetsItsHeaderOnlyWhenMissing) {
  build(true);
  fake->click("deny");
  const auto path = folders.roaming() / "refus.txt";
  EXPECT_EQ(test::read_file(path), tray::deny_header(true));
  test::write_file(path, "appli Terminal\n");
  fake->click("deny");
  EXPECT_EQ(test::read_file(path), "appli Terminal\n");
  EXPECT_EQ(calls.opened.size(), 2u);
  EXPECT_EQ(calls.opened[0], util::path_to_utf8(path));
}

TEST_F(TrayTest, MemoriesAndForget) {
  build();
  // The header is written in the user's language.
  const auto path = folders.roaming() / "souvenirs.txt";
  fake->click("memories");
  EXPECT_EQ(test::read_file(path), tray::memories_header(i18n::is_french()));
  EXPECT_EQ(calls.opened, (std::vector<std::string>{util::path_to_utf8(path)}));
  test::write_file(path, tray::memories_header(i18n::is_french()) + "likes tea\n");
  fake->click("memories");
  EXPECT_EQ(test::read_file(path), tray::memories_header(i18n::is_french()) + "likes tea\n");
  fake->click("forget");
  EXPECT_EQ(test::read_file(path), tray::memories_header(i18n::is_french()));
  EXPECT_NE(log_text().find("INFO souvenirs effacés depuis le menu"), std::string::npos);
}

TEST_F(TrayTest, UpdateAndAnnouncementOpenOnlyWhatIsKnown) {
  build();
  fake->click("update-app");
  fake->click("announcement");
  EXPECT_TRUE(calls.links.empty());
  calls.links_known.update = std::make_pair(std::string("0.2.0"), std::string("https://example.org/update"));
  fake->click("update-app");
  fake->click("announcement");
  EXPECT_EQ(calls.links, (std::vector<std::string>{"https://example.org/update"}));
  calls.links_known.announcement = "https://example.org/news";
  fake->click("announcement");
  EXPECT_EQ(calls.links.back(), "https://example.org/news");
}

TEST_F(TrayTest, QuitLogsThenEnds) {
  build();
  fake->click("quit");
  EXPECT_EQ(calls.log, (std::vector<std::string>{"quit"}));
  EXPECT_NE(log_text().find("INFO arrêt (menu Quitter)"), std::string::npos);
}

TEST_F(TrayTest, UnknownIdsDoNothing) {
  build();
  for (const char* id : {"", "Toggle", "recent", "appearance", "conv", "nope"}) fake->on_click(id);
  EXPECT_TRUE(calls.log.empty());
  EXPECT_TRUE(calls.emitted.empty());
  EXPECT_EQ(calls.spawned, 0);
}

std::vector<std::string> ticked(FakeTray& fake, tray::ItemStore& state) {
  std::vector<std::string> out;
  for (const auto& item : state.try_get<tray::AppearanceItems>()->items)
    if (fake.nodes.at(item.handle).item.checked) out.push_back(item.id);
  return out;
}

TEST_F(TrayTest, AppearanceItemsStoreAnnounceAndReMark) {
  build();
  fake->click("appearance:corner:top-left");
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:medium", "appearance:corner:top-left"}));
  const auto file = nlohmann::json::parse(test::read_file(folders.roaming() / "appearance.json"));
  EXPECT_EQ(file["corner"], "top-left");
  ASSERT_EQ(calls.emitted.size(), 1u);
  EXPECT_EQ(calls.emitted[0].first, "appearance");
  EXPECT_EQ(calls.emitted[0].second["placement"], "corner");
  EXPECT_NE(log_text().find(R"(INFO apparence : {"corner":"top-left","placement":"corner","scale":1.0,"size":"medium"})"),
            std::string::npos);
  fake->click("appearance:size:small");
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
  // The checked item clicked again: unticked by the facility, stored and ticked again.
  fake->click("appearance:size:small");
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
  EXPECT_EQ(calls.emitted.size(), 3u);
  // Not an appearance id: nothing stored or sent, but the marks are set again.
  fake->nodes[fake->find("appearance:discreet")].item.checked = true;
  fake->on_click("appearance:size:huge");
  EXPECT_EQ(calls.emitted.size(), 3u);
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
}

class TrayRecent : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    // Three conversations, oldest first, each with one exchange.
    std::vector<brain::Conversation> list;
    for (std::uint64_t i = 1; i <= 3; ++i)
      list.push_back(brain::Conversation{i * 1000, {{"question " + std::to_string(i), "answer " + std::to_string(i)}},
                                         i * 1000});
    test::write_file(brain::conversations_path(), brain::conversations_json(list));
  }
  test::StoreClock clock_{5'000'000};
};

TEST_F(TrayRecent, ListsNewestFirstAndRebuildsOnlyOnChange) {
  build();
  const Handle recent = fake->find("recent");
  EXPECT_EQ(fake->ids(recent), (std::vector<std::string>{"conv:3000", "conv:2000", "conv:1000"}));
  EXPECT_EQ(fake->item("conv:3000").text, "question 3");
  const int creates = fake->creates;
  tray::refresh_recent_menu(state, false);
  EXPECT_EQ(fake->creates, creates);  // nothing changed: the tray is not touched
  EXPECT_EQ(fake->destroys, 0);

  fake->click("conv:1000");  // resume the oldest
  ASSERT_EQ(calls.emitted.size(), 1u);
  EXPECT_EQ(calls.emitted[0].first, "answer");
  EXPECT_EQ(calls.emitted[0].second.dump(), R"({"height":1,"point":null,"text":"answer 1","width":1})");
  const auto saved = brain::parse_conversations(test::read_file(brain::conversations_path())).value();
  EXPECT_EQ(saved.back().id, 1000u);
  EXPECT_EQ(saved.back().last, 5'000'000u);
  // The submenu keeps its order until the next refresh.
  EXPECT_EQ(fake->ids(recent), (std::vector<std::string>{"conv:3000", "conv:2000", "conv:1000"}));
  tray::refresh_recent_menu(state, false);
  EXPECT_EQ(fake->ids(recent), (std::vector<std::string>{"conv:1000", "conv:3000", "conv:2000"}));
  EXPECT_EQ(fake->destroys, 3);
}

TEST_F(TrayRecent, ResumeIgnoresBadOrUnknownIds) {
  build();
  const std::string before = test::read_file(brain::conversations_path());
  for (const char* id : {"conv:none", "conv:", "conv:+", "conv:-1000", "conv:18446744073709551616", "conv:4000"})
    fake->on_click(id);
  EXPECT_TRUE(calls.emitted.empty());
  EXPECT_EQ(test::read_file(brain::conversations_path()), before);  // not even saved
  fake->on_click("conv:+2000");
  ASSERT_EQ(calls.emitted.size(), 1u);
  EXPECT_EQ(calls.emitted[0].second["text"], "answer 2");
}

TEST_F(TrayTest, OutsideChangesReachTheToggleTheSessionAndTheUpdateItems) {
  build();
  tray::show_toggle_state(state, false, false);
  EXPECT_EQ(fake->item("toggle").text, "Show the ghost (" + hide_keys() + ")");
  tray::show_toggle_state(state, true, true);
  EXPECT_EQ(fake->item("toggle").text, "Masquer le velorin (" + hide_keys() + ")");
  tray::set_session_item_text(state, "Sign out");
  EXPECT_EQ(fake->item("session").text, "Sign out");
  tray::set_update_item_text(state, "update-app", "Update Velorin (0.2.0)");
  tray::insert_update_item(state, "update-app", 0);
  tray::insert_update_item(state, "announcement", 1);
  tray::insert_update_item(state, "toggle", 0);  // not one of the two: ignored
  auto top = fake->ids(fake->icon_menu);
  ASSERT_EQ(top.size(), 20u);
  EXPECT_EQ(top[0], "update-app");
  EXPECT_EQ(top[1], "announcement");
  EXPECT_EQ(top[2], "toggle");
  EXPECT_EQ(fake->item("update-app").text, "Update Velorin (0.2.0)");
  tray::remove_update_item(state, "update-app");
  tray::remove_update_item(state, "announcement");
  tray::insert_update_item(state, "announcement", 0);
  top = fake->ids(fake->icon_menu);
  ASSERT_EQ(top.size(), 19u);
  EXPECT_EQ(top[0], "announcement");
}

TEST(TrayItems, ChangesBeforeTheTrayExistsDoNothing) {
  tray::ItemStore empty;
  tray::show_toggle_state(empty, false, true);
  tray::set_session_item_text(empty, "Sign out");
  tray::remove_update_item(empty, "update-app");
  tray::set_update_item_text(empty, "update-app", "x");
  tray::insert_update_item(empty, "update-app", 0);
  EXPECT_FALSE(empty.try_get<tray::ToggleItem>());
}

}  // namespace
}  // namespace velorin
