// The tray menu: what the user reads in it and gets from each item, in both languages,
// through a fake tray facility; the menu handler's steps, the recent-conversations
// submenu, the hooks for the account and update code, and the shortcut handler and
// registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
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
  // One created item with the handles of its children in menu order. Children are named by handle
  // and not nested, so an item can exist before it is put in a menu and after it is taken out, as
  // the two update items do.
  struct Node {
    NewItem item;
    std::vector<Handle> children;
  };

  platform::tray::Made create(const NewItem& item) override {
    // The forced failure comes before the counter and the new node, so a failed creation leaves no
    // trace in the fake.
    if (fail_on && *fail_on == item.id) return util::fail("fake failure");
    ++creates;
    nodes[next] = Node{item, {}};
    return next++;
  }
  util::Status append(Handle menu, Handle child) override {
    // The largest std::size_t stands for "at the end": insert cuts any position down to the length
    // of the list.
    return insert(menu, child, static_cast<std::size_t>(-1));
  }
  // Taking the child out of its present menu first keeps it in one place only. The position is cut
  // to the length after that: moving the last of three items to position 3 leaves a list of two,
  // so it goes in at 2, the end.
  util::Status insert(Handle menu, Handle child, std::size_t position) override {
    if (!nodes.count(menu) || !nodes.count(child)) return util::fail("no such item");
    detach(child);
    auto& list = nodes[menu].children;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())), child);
    return {};
  }
  // Only the link is removed. The node stays in the map with its text and mark, so the same handle
  // can be inserted again later. A child that was not in the menu still gives success.
  util::Status remove(Handle menu, Handle child) override {
    if (!nodes.count(menu)) return util::fail("no such menu");
    std::erase(nodes[menu].children, child);
    return {};
  }
  std::optional<std::vector<Handle>> children(Handle menu) override {
    // An unknown menu gives no value, which a caller can tell from a menu that exists and has an
    // empty list.
    if (!nodes.count(menu)) return std::nullopt;
    return nodes[menu].children;
  }
  // The item leaves its menu before its node is erased. Otherwise a dead handle would stay in the
  // list and make the lookups in ids and seen throw. The counter lets tests see whether a submenu
  // was rebuilt or left alone.
  util::Status destroy(Handle item) override {
    detach(item);
    nodes.erase(item);
    ++destroys;
    return {};
  }
  util::Status set_text(Handle item, const std::string& text) override {
    if (!nodes.count(item)) return util::fail("no such item");
    nodes[item].item.text = text;
    return {};
  }
  std::optional<bool> checked(Handle item) override {
    // Only check items have a mark to read; any other kind gives no value, exactly like an unknown
    // handle.
    if (!nodes.count(item) || nodes[item].item.kind != Kind::Check) return std::nullopt;
    return nodes[item].item.checked;
  }
  util::Status set_checked(Handle item, bool value) override {
    if (!nodes.count(item)) return util::fail("no such item");
    nodes[item].item.checked = value;
    return {};
  }
  // The menu, the tooltip and the click handler are kept here, and click later calls that handler.
  // With a warning set the result is still a success, with in_tray false and the reason filled in,
  // so construction goes on and only the message to the user differs.
  util::Result<platform::tray::IconPlace> show_icon(Handle menu, const std::string& text,
                                                    platform::tray::ClickHandler handler) override {
    icon_menu = menu;
    tooltip = text;
    on_click = std::move(handler);
    if (warning) return platform::tray::IconPlace{.in_tray = false, .why_not = *warning};
    return platform::tray::IconPlace{};
  }
  void remove_icon() override { icon_removed = true; }
  // What show_icon reports: set to play a desktop with no notification area.
  std::optional<std::string> warning;

  // Test side.
  void detach(Handle child) {
    // A node does not know its parent, so every list is searched. In a list without the child
    // nothing changes.
    for (auto& [handle, node] : nodes) std::erase(node.children, child);
  }
  // Searches all created items, whether or not they are in the menu. Handles grow with each
  // creation and the map is ordered by handle, so if two items shared an id the older one would be
  // returned. Zero means not found.
  Handle find(const std::string& id) const {
    for (const auto& [handle, node] : nodes)
      if (node.item.id == id) return handle;
    return 0;
  }
  // An unknown id throws, because find gives 0 and no node has that handle. The result is a
  // reference into the node, so it shows the item's state at the moment it is read.
  const NewItem& item(const std::string& id) { return nodes.at(find(id)).item; }
  // Lists the direct children only; the items of a submenu need a call with the submenu's own
  // handle.
  std::vector<std::string> ids(Handle menu) {
    std::vector<std::string> out;
    for (const Handle child : nodes.at(menu).children) out.push_back(nodes.at(child).item.id);
    return out;
  }
  void click(const std::string& id) {
    const Handle handle = find(id);
    // A fatal assertion here leaves only this method. The test that called it runs on, already
    // marked as failed.
    ASSERT_NE(handle, 0u) << id;
    // The mark is flipped before the handler runs, so the handler meets an item that has already
    // changed and has to set the mark again if the change is refused.
    if (nodes[handle].item.kind == Kind::Check) nodes[handle].item.checked = !nodes[handle].item.checked;
    on_click(id);
  }

  std::map<Handle, Node> nodes;
  // Handles start at 1, which keeps 0 free to mean "no item" in find and "no icon shown yet" in
  // icon_menu.
  Handle next = 1;
  Handle icon_menu = 0;
  std::string tooltip;
  platform::tray::ClickHandler on_click;
  bool icon_removed = false;
  int creates = 0, destroys = 0;
  // The id of the item whose creation must fail; without a value every creation succeeds.
  std::optional<std::string> fail_on;
};

// ---------------------------------------------------------------- the model

TEST(TrayMenuModel, ConversationIdsAreStrictDecimal) {
  EXPECT_EQ(tray::parse_conversation_id("42"), 42u);
  EXPECT_EQ(tray::parse_conversation_id("+42"), 42u);
  // This is 2^64 - 1, the largest id that fits. The list below holds the next number up, which
  // must be refused and not wrap round to 0.
  EXPECT_EQ(tray::parse_conversation_id("18446744073709551615"), 18446744073709551615ull);
  for (const char* bad : {"", "+", "-1", "none", "18446744073709551616", "1 ", " 1", "++1", "1a", "0x1"})
    EXPECT_FALSE(tray::parse_conversation_id(bad)) << bad;
}

TEST(TrayMenuModel, DenyListHeaderIsEightCommentLines) {
  for (const bool french : {true, false}) {
    const std::string header = tray::deny_header(french);
    // Fatal on purpose: the loop at the end of this block reads lines[2] to lines[7], which exist
    // only if there are eight lines.
    ASSERT_EQ(std::count(header.begin(), header.end(), '\n'), 8);
    EXPECT_EQ(header.back(), '\n');
    EXPECT_EQ(header.find('\r'), std::string::npos);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass cuts one line and starts again just after its newline. Text after the last newline
    // would be lost, but the check above that the header ends in '\n' rules that out.
    for (std::size_t end; (end = header.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(header.substr(start, end - start));
    const std::vector<std::string> kinds = french
        ? std::vector<std::string>{"chemin", "appli", "lien", "reglage", "commande", "touches"}
        : std::vector<std::string>{"path", "app", "link", "setting", "command", "keys"};
    // The six kinds of rule start on the third line, after the title and the sentence that
    // introduces the examples. Calling rfind with position 0 looks only at the start of the line,
    // so 0 means "begins with". The space after the kind stops a longer word from matching.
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
  // Event names with their payloads, in the order they were sent. The recorder drops the third
  // argument it receives.
  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  std::vector<std::string> opened;  // paths
  std::vector<std::string> links;
  // What the fake overlay answers when asked if it is visible. It is read at each call, so a test
  // can change it after the menu is built.
  bool visible = true;
  bool autostart = false;
  // Set to false to act out a system that refuses the change: autostart_set then leaves the state
  // alone and returns the old value.
  bool autostart_writable = true;
  update::UpdateLinks links_known;
  // Counts the bodies handed to spawn. They run at once in these tests, so this count is the only
  // sign that an item went through spawn and did not do its work inside the handler.
  int spawned = 0;
  std::vector<std::string> told;
};

// Holds the fake tray, the item store and the record of what the services were asked. The modes,
// the power flags and the caches belong to the whole process, so SetUp puts them back to a known
// state before each test. A test prepares its markers and files first and calls build afterwards,
// since the menu takes its first texts and marks from them.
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
    // Starts after the resets above, so a test's list of events begins with what the test itself
    // causes.
    recorder.emplace([this](const std::string& event, const nlohmann::json& payload, const std::optional<std::string>&) {
      calls.emitted.emplace_back(event, payload);
    });
  }
  void TearDown() override {
    // The recorder goes first, because it writes into calls and the resets that follow are not
    // part of what the test did.
    recorder.reset();
    appearance::reset_cache_for_tests();
    brain::unload_for_tests();
  }

  // Every service writes to calls or reads from it through this, at the time it is called. That is
  // why a flag changed after build still counts, and why the fixture has to outlive the menu's
  // handler.
  tray::Services services(bool french = false) {
    tray::Services s;
    s.french = french;
    s.spawn = [this](std::function<void()> body) {
      ++calls.spawned;
      // Running the body here lets a test check the effect on the line after the click, with
      // nothing to wait for.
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
    // Returns the state after the attempt and not the one asked for. The menu's tick has to follow
    // this answer.
    s.autostart_set = [this](bool on) {
      if (calls.autostart_writable) calls.autostart = on;
      return calls.autostart;
    };
    s.quit = [this] { calls.log.push_back("quit"); };
    s.tell_no_tray = [this](const std::string& text) { calls.told.push_back(text); };
    return s;
  }

  void build(bool french = false) {
    const auto made = tray::create(fake, state, services(french));
    // A failure here ends only build, not the test that called it; the lines after build would
    // then run without a complete menu.
    ASSERT_TRUE(made) << made.error();
  }

  std::string log_text() const {
    std::error_code ec;
    // A log that was never written reads as empty text, so a search for a line simply finds
    // nothing and no test has to check for the file.
    if (!std::filesystem::exists(folders.local() / "state" / "velorin.log", ec)) return {};
    return test::read_file(folders.local() / "state" / "velorin.log");
  }

  test::DataFolders folders;
  // Shared with the code under test, which gets the same pointer through tray::create. The test
  // can therefore look at and change the very items that the menu uses.
  std::shared_ptr<FakeTray> fake = std::make_shared<FakeTray>();
  tray::ItemStore state;
  Calls calls;
  // Declared last, so it is destroyed before calls, which its callback writes to.
  std::optional<test::PageEvents> recorder;
};

TEST_F(TrayTest, ConstructionBuildsTheMenuTheStatesAndTheIcon) {
  build();
  EXPECT_EQ(fake->tooltip, "Velorin");
  // The whole menu, line by line, is what the user sees (below); here its two ends.
  const auto top = fake->ids(fake->icon_menu);
  // front and back on an empty list would be undefined, so the test stops here if no item came.
  ASSERT_FALSE(top.empty());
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
  // One stored item for each id of the appearance menu. If one were missing, its tick would be
  // left as it was after a change.
  EXPECT_EQ(state.try_get<tray::AppearanceItems>()->items.size(), appearance::menu_ids().size());
  ASSERT_TRUE(state.try_get<tray::ToggleItem>());
  ASSERT_TRUE(state.try_get<tray::SessionItem>());
  ASSERT_TRUE(state.try_get<tray::UpdateMenu>());
  // The text goes through the stored item and is read back from the fake, which shows that the
  // store holds the handle of the real menu item and not a copy of its description.
  state.try_get<tray::ToggleItem>()->set_text("Show the ghost (" + hide_keys() + ")");
  EXPECT_EQ(fake->item("toggle").text, "Show the ghost (" + hide_keys() + ")");
}

TEST_F(TrayTest, AutoModeMarkerTicksAutoAndTurnsTheModeOn) {
  // The marker, the power flag and the autostart state are all set before build, because the ticks
  // checked below are the ones the items are created with.
  markers::set("auto-mode", true);
  power::set_saver_menu(true);
  calls.autostart = true;
  build(true);
  EXPECT_TRUE(tray::auto_mode());
  EXPECT_TRUE(fake->item("auto").checked);
  EXPECT_TRUE(fake->item("power-saver").checked);
  EXPECT_TRUE(fake->item("autostart").checked);
  // Guide mode was reset in SetUp and nothing here turns it on, so this also shows that the other
  // three ticks are not simply given to every check item.
  EXPECT_FALSE(fake->item("guide").checked);
  EXPECT_EQ(fake->item("toggle").text, "Masquer le velorin (" + hide_keys() + ")");
  EXPECT_EQ(fake->item("conv:none").text, "Aucune conversation");
}

TEST_F(TrayTest, AnIconWithNowhereToShowIsToldOnceInTheUsersLanguage) {
  struct Case {
    std::optional<std::string> warning;
    bool french;
  };
  const Case cases[] = {{std::nullopt, false}, {"no host", false}, {"no host", true}};
  for (const Case& c : cases) {
    // Each row gets a new facility and a new store, so that nothing a former row built or stored
    // can answer for this one.
    fake = std::make_shared<FakeTray>();
    fake->warning = c.warning;
    calls.told.clear();
    tray::ItemStore fresh;
    const auto made = tray::create(fake, fresh, services(c.french));
    ASSERT_TRUE(made) << made.error();
    // Told with the command the start found for this machine.
    EXPECT_EQ(calls.told, c.warning ? std::vector<std::string>{tray::no_tray_text(c.french)} : std::vector<std::string>{})
        << c.french;
  }
  // What it says: the menu needs a system tray, and the shortcut that hides the ghost.
  EXPECT_NE(tray::no_tray_text(false).find("system tray"), std::string::npos);
  if (i18n::kThisDesktop == i18n::Desktop::Linux) {
    // Without a tray the menu is still one command away, the one the start found. The test
    // program is not on PATH by its name: it is named by its full path.
    const std::string command = i18n::menu_command();
    // The command has to start with '/', contain the program's name and end in " --menu", which is
    // 7 characters long. The length is tested before the subtraction, since a shorter text would
    // make the unsigned result wrap round.
    EXPECT_TRUE(command.rfind('/', 0) == 0 && command.find("velorin_tests") != std::string::npos &&
                command.size() > 7 && command.compare(command.size() - 7, 7, " --menu") == 0)
        << command;
    EXPECT_NE(tray::no_tray_text(false).find("\"" + command + "\""), std::string::npos);
    EXPECT_NE(tray::no_tray_text(true).find("« " + command + " »"), std::string::npos);
    EXPECT_EQ(tray::no_tray_text(false).find("clock"), std::string::npos);
    EXPECT_EQ(tray::no_tray_text(true).find("horloge"), std::string::npos);
    // The applications' action is named only where an installed entry carries it.
    EXPECT_EQ(tray::no_tray_text(false).find("applications"), std::string::npos);
    // Same command, but now with an installed entry that offers the action, so the text has to
    // name both ways to the menu.
    i18n::note_menu_reach(command, true);
    EXPECT_NE(tray::no_tray_text(false).find("\" or the \"Menu\" action of Velorin in your applications."),
              std::string::npos);
    EXPECT_NE(tray::no_tray_text(true).find(" » ou l'action « Menu » de Velorin dans tes applications."),
              std::string::npos);
    // The reach is kept outside the fixture, and SetUp does not reset it, so it is put back by
    // hand for the tests that follow.
    i18n::note_menu_reach(i18n::kMenuCommand, false);
  }
  EXPECT_NE(tray::no_tray_text(false).find(hide_keys()), std::string::npos);
  EXPECT_NE(tray::no_tray_text(true).find("zone de notification"), std::string::npos);
  EXPECT_NE(tray::no_tray_text(true).find(hide_keys()), std::string::npos);
}

TEST_F(TrayTest, AFacilityErrorEndsTheConstruction) {
  // This item belongs to the appearance submenu, so construction breaks off with some items
  // already made. The facility's own message has to come back, no icon may appear, and the store
  // must not hold a recent menu that points into a half-built tray.
  fake->fail_on = "appearance:discreet";
  EXPECT_EQ(tray::create(fake, state, services()).error(), "fake failure");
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
  // One step for switching on and one for switching off: each click must make the answers and
  // watchers of the older generation out of date.
  EXPECT_EQ(shell_bridge::question_generation(), before + 2);
  const std::string log = log_text();
  const auto on = log.find("INFO mode guide : activé");
  ASSERT_NE(on, std::string::npos);
  // The search starts where the "on" line was found, so the "off" line has to come after it in the
  // log.
  EXPECT_NE(log.find("INFO mode guide : désactivé", on), std::string::npos);
  EXPECT_FALSE(markers::is_on("guide"));  // guide mode is never stored
}

// Ticking guide mode takes no picture by itself: nothing is watched until a question is
// asked, and the watcher of the next answer is the first to look at the screen.
TEST_F(TrayTest, GuideSwitchedOnWatchesNothingUntilTheNextAnswer) {
  build();
  std::vector<std::uint64_t> started;  // the generation of each watcher started
  // Starts from the default services and replaces only those this test watches or has to keep away
  // from the real screen.
  guide::WatchServices watch = guide::services().defaults();
  watch.guide_on = [] { return tray::guide_mode(); };
  watch.generation = [] { return shell_bridge::question_generation(); };
  watch.bump_generation = [] { return shell_bridge::next_question_generation(); };
  // Looking at the screen is itself the failure here. The error is returned only so that a caller
  // that does get this far can go on without a picture.
  watch.capture = []() -> util::Result<guide::Look> {
    ADD_FAILURE() << "the screen is looked at from the tray item";
    return util::fail("pas de capture");
  };
  // Notes the generation at the moment a watcher would start and drops its body, so no watcher
  // ever runs in this test.
  watch.spawn = [&started](std::function<void()>) { started.push_back(shell_bridge::question_generation()); };
  util::Installed<guide::WatchServices> installed(guide::services(), watch);

  const auto before = shell_bridge::question_generation();
  fake->click("guide");
  EXPECT_TRUE(tray::guide_mode());
  EXPECT_TRUE(started.empty()) << "no watcher before a question";
  EXPECT_EQ(shell_bridge::question_generation(), before + 1) << "an older watcher stops";

  guide::start_watch();  // the end of the next answer
  ASSERT_EQ(started.size(), 1u);
  // The click took the generation to before + 1. The watcher must have a later one, so start_watch
  // moves the generation on before it spawns.
  EXPECT_GT(started[0], before + 1);

  fake->click("guide");  // switched off: no new watcher, and the running one's generation is gone
  EXPECT_EQ(started.size(), 1u);
  EXPECT_GT(shell_bridge::question_generation(), started[0]);
  guide::start_watch();  // an answer while guide mode is off starts nothing
  EXPECT_EQ(started.size(), 1u);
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

// The pages are sent "menu or system", not the menu's own tick. First click: the menu goes off
// while the system's saver is on, so true is sent. Second click: the system's saver is off and the
// menu goes on, so true is sent again.
TEST_F(TrayTest, PowerSaverSendsTheEffectiveValue) {
  power::set_saver_menu(true);
  // The flag in memory and the stored marker are set together, as they would stand after an
  // earlier click, so the click below has both to clear.
  markers::set("power-saver", true);
  power::set_saver_windows(true);
  build();
  fake->click("power-saver");  // unticks it
  EXPECT_FALSE(power::saver_menu());
  EXPECT_FALSE(markers::is_on("power-saver"));
  // Fatal, because the next lines read element 0.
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
  // The fake ticks the item and the write succeeds, so the state read back agrees and the tick
  // stays.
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
  // Hiding goes through send_away and must leave the visibility generation alone. Only the direct
  // show below moves it, by one.
  EXPECT_EQ(shell_bridge::visibility_generation(), before);
  calls.visible = false;
  fake->click("toggle");
  EXPECT_EQ(calls.log.back(), "shown");
  EXPECT_EQ(shell_bridge::visibility_generation(), before + 1);
}

TEST_F(TrayTest, ThreadedItemsRunOffTheHandler) {
  build();
  // Read before the clicks, because the intro item moves the generation on and hands the new value
  // to the replay: g + 1 must appear both in the log and in the counter.
  const auto g = intro::generation();
  for (const char* id : {"session", "account", "open-log", "web-conversations", "intro"}) fake->click(id);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"toggle_session", "account_info", "open_log", "open_account_page",
                                                 "intro " + std::to_string(g + 1)}));
  // One spawn for each of the five items, so none of them did its work on the handler's own thread
  // and none was spawned twice.
  EXPECT_EQ(calls.spawned, 5);
  EXPECT_EQ(intro::generation(), g + 1);
}

TEST_F(TrayTest, JournalIsCreatedEmptyThenOpened) {
  build();
  fake->click("journal");
  const auto path = folders.local() / "state" / "actions.jsonl";
  // The first click has to create the file, since there would be nothing to open otherwise. The
  // second click finds a line in it and must not empty it.
  EXPECT_EQ(test::read_file(path), "");
  test::write_file(path, "{}\n");
  fake->click("journal");
  EXPECT_EQ(test::read_file(path), "{}\n");
  // Both clicks open the same path, whether the file was just made or was already there.
  EXPECT_EQ(calls.opened, (std::vector<std::string>(2, util::path_to_utf8(path))));
}

#ifndef _WIN32
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info{};
  // lstat looks at the path itself and does not follow a link, so a link put in place of the file
  // would show its own mode. A path that cannot be read gives 0, which equals none of the modes
  // expected below.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  // Keeps the permission bits with setuid, setgid and sticky, and drops the bits that tell the
  // type of file.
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
  // With umask 022 a file made with the usual 0666 would end up as 0644 and a folder made with
  // 0777 as 0755. Finding 0600 and 0700 shows that the narrower mode was asked for and not left to
  // the umask.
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
  // The undo, too, is handed to spawn, so a slow one does not hold up the menu's handler.
  EXPECT_EQ(calls.spawned, 1);
}

TEST_F(TrayTest, DenyListGetsItsHeaderOnlyWhenMissing) {
  build(true);
  fake->click("deny");
  const auto path = folders.roaming() / "refus.txt";
  EXPECT_EQ(test::read_file(path), tray::deny_header(true));
  // Stands for a list the user has edited down to one rule, with no header. The next click must
  // open it as it is and not put the header back.
  test::write_file(path, "appli Terminal\n");
  fake->click("deny");
  EXPECT_EQ(test::read_file(path), "appli Terminal\n");
  // The file is opened on both clicks; only the writing depends on whether it was missing.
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
  // A memory below the header. Opening the file again must keep it; the forget item further down
  // must remove it.
  test::write_file(path, tray::memories_header(i18n::is_french()) + "likes tea\n");
  fake->click("memories");
  EXPECT_EQ(test::read_file(path), tray::memories_header(i18n::is_french()) + "likes tea\n");
  fake->click("forget");
  // Forgetting brings the file back to its header alone. It does not delete it, so the explanation
  // is still there the next time the user opens it.
  EXPECT_EQ(test::read_file(path), tray::memories_header(i18n::is_french()));
  EXPECT_NE(log_text().find("INFO souvenirs effacés depuis le menu"), std::string::npos);
}

#ifndef _WIN32
TEST_F(TrayTest, FilesThatCannotBeMadeAreStillOpenedWithoutALogLine) {
  build();
  // The roaming folder is a file, and the journal a link to nowhere: nothing can be created.
  std::filesystem::remove_all(folders.roaming());
  // With a plain file where the folder should be, no path below it can be created, which covers
  // both the deny list and the memories.
  test::write_file(folders.roaming(), "");
  const auto journal = folders.local() / "state" / "actions.jsonl";
  std::filesystem::create_directories(journal.parent_path());
  // The link exists but its target lies in a folder that does not, so opening it for writing
  // cannot create the journal through it.
  std::filesystem::create_symlink(folders.local() / "missing" / "actions.jsonl", journal);
  struct Row {
    std::string id;
    std::function<bool()> went_on;
  };
  // Gives a check that the last path opened is this one. The path is captured by value, since the
  // check runs long after this call has returned.
  const auto opened = [this](const std::filesystem::path& path) {
    return [this, path] { return !calls.opened.empty() && calls.opened.back() == util::path_to_utf8(path); };
  };
  const std::vector<Row> rows = {
      {"deny", opened(folders.roaming() / "refus.txt")},
      {"memories", opened(folders.roaming() / "souvenirs.txt")},
      {"journal", opened(journal)},
      {"forget", [this] { return log_text().find("INFO souvenirs effacés depuis le menu") != std::string::npos; }},
  };
  for (const Row& row : rows) {
    // Emptied before each click, so a path opened for an earlier row cannot satisfy this one.
    calls.opened.clear();
    fake->click(row.id);
    EXPECT_TRUE(row.went_on()) << row.id;
  }
  // The creation failures must pass without a warning in the log. The whole log is printed if one
  // is found.
  EXPECT_EQ(log_text().find("WARN"), std::string::npos) << log_text();
}
#endif

TEST_F(TrayTest, UpdateAndAnnouncementOpenOnlyWhatIsKnown) {
  build();
  fake->click("update-app");
  fake->click("announcement");
  // Neither link is known yet, so both clicks have to end without opening anything.
  EXPECT_TRUE(calls.links.empty());
  calls.links_known.update = std::make_pair(std::string("0.2.0"), std::string("https://example.org/update"));
  fake->click("update-app");
  fake->click("announcement");
  // The update pair holds a version and a link, and only the link is opened. The announcement was
  // clicked as well but is still unknown, so the list has a single entry.
  EXPECT_EQ(calls.links, (std::vector<std::string>{"https://example.org/update"}));
  // The links are asked for at each click, so one that becomes known after the menu was built
  // works without rebuilding it.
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
  // The handler is called directly, because click would fail on an id that no item has. Among the
  // ids are a wrong capital, the names of submenus and a prefix without its colon; none may be
  // taken for the nearest real item.
  for (const char* id : {"", "Toggle", "recent", "appearance", "conv", "nope"}) fake->on_click(id);
  EXPECT_TRUE(calls.log.empty());
  EXPECT_TRUE(calls.emitted.empty());
  EXPECT_EQ(calls.spawned, 0);
}

// Walks the stored appearance items in their own order and reads each mark from the fake, so the
// result is what the user would see and not what the program believes.
std::vector<std::string> ticked(FakeTray& fake, tray::ItemStore& state) {
  std::vector<std::string> out;
  for (const auto& item : state.try_get<tray::AppearanceItems>()->items)
    if (fake.nodes.at(item.handle).item.checked) out.push_back(item.id);
  return out;
}

TEST_F(TrayTest, AppearanceItemsStoreAnnounceAndReMark) {
  build();
  fake->click("appearance:corner:top-left");
  // Size and place are two separate groups. Choosing a corner clears the former place but leaves
  // the tick on medium, so one item stays ticked in each group.
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:medium", "appearance:corner:top-left"}));
  const auto file = nlohmann::json::parse(test::read_file(folders.roaming() / "appearance.json"));
  EXPECT_EQ(file["corner"], "top-left");
  ASSERT_EQ(calls.emitted.size(), 1u);
  EXPECT_EQ(calls.emitted[0].first, "appearance");
  // The corner was clicked, but the placement has to change with it, from following the mouse to
  // staying in a corner.
  EXPECT_EQ(calls.emitted[0].second["placement"], "corner");
  EXPECT_NE(log_text().find(R"(INFO apparence : {"corner":"top-left","placement":"corner","scale":1.0,"size":"medium"})"),
            std::string::npos);
  fake->click("appearance:size:small");
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
  // The checked item clicked again: unticked by the facility, stored and ticked again.
  fake->click("appearance:size:small");
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
  // Three clicks, three events: choosing the size that is already set is stored and announced like
  // any other choice.
  EXPECT_EQ(calls.emitted.size(), 3u);
  // Not an appearance id: nothing stored or sent, but the marks are set again.
  fake->nodes[fake->find("appearance:discreet")].item.checked = true;
  // The mark on "discreet" was put there by hand to be wrong. An unknown size stores nothing and
  // sends nothing, yet all marks are set again from the stored appearance, which removes the false
  // tick.
  fake->on_click("appearance:size:huge");
  EXPECT_EQ(calls.emitted.size(), 3u);
  EXPECT_EQ(ticked(*fake, state), (std::vector<std::string>{"appearance:size:small", "appearance:corner:top-left"}));
}

// Adds three stored conversations to the fixture. They are on disk before a test calls build, so
// the submenu is filled from them when it is first made.
class TrayRecent : public TrayTest {
 protected:
  void SetUp() override {
    // The base comes first: it unloads the conversations of an earlier test, which would otherwise
    // stand in for the file written below.
    TrayTest::SetUp();
    // Three conversations, oldest first, each with one exchange.
    std::vector<brain::Conversation> list;
    for (std::uint64_t i = 1; i <= 3; ++i)
      list.push_back(brain::Conversation{i * 1000, {{"question " + std::to_string(i), "answer " + std::to_string(i)}},
                                         i * 1000});
    test::write_file(brain::conversations_path(), brain::conversations_json(list));
  }
  // A fixed time well after the three stored ones (1000, 2000 and 3000), so a conversation resumed
  // under this clock becomes the most recent.
  test::StoreClock clock_{5'000'000};
};

TEST_F(TrayRecent, ListsNewestFirstAndRebuildsOnlyOnChange) {
  build();
  const Handle recent = fake->find("recent");
  EXPECT_EQ(fake->ids(recent), (std::vector<std::string>{"conv:3000", "conv:2000", "conv:1000"}));
  EXPECT_EQ(fake->item("conv:3000").text, "question 3");
  // The count after construction. An unchanged value after the refresh shows that the submenu was
  // not rebuilt behind the same list of ids.
  const int creates = fake->creates;
  tray::refresh_recent_menu(state, false);
  EXPECT_EQ(fake->creates, creates);  // nothing changed: the tray is not touched
  EXPECT_EQ(fake->destroys, 0);

  // Resuming shows the last answer again, stamps the conversation with the clock's time and saves
  // it at the end of the file, where the newest one stands.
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
  // 1000 now carries the time 5 000 000 and comes first; the other two keep their order behind it.
  EXPECT_EQ(fake->ids(recent), (std::vector<std::string>{"conv:1000", "conv:3000", "conv:2000"}));
  // The three old items were destroyed, not merely taken out of the submenu. Without that, each
  // refresh would leave unused items behind in the facility.
  EXPECT_EQ(fake->destroys, 3);
}

TEST_F(TrayRecent, ResumeIgnoresBadOrUnknownIds) {
  build();
  const std::string before = test::read_file(brain::conversations_path());
  // The first five cannot be read as an id: a word, nothing, a lone sign, a negative number and
  // one past the 64-bit limit. The last is a valid number, but no conversation has it.
  for (const char* id : {"conv:none", "conv:", "conv:+", "conv:-1000", "conv:18446744073709551616", "conv:4000"})
    fake->on_click(id);
  EXPECT_TRUE(calls.emitted.empty());
  EXPECT_EQ(test::read_file(brain::conversations_path()), before);  // not even saved
  // A leading plus is accepted by the id parser, so this resumes conversation 2000 although no
  // menu item carries that exact id.
  fake->on_click("conv:+2000");
  ASSERT_EQ(calls.emitted.size(), 1u);
  EXPECT_EQ(calls.emitted[0].second["text"], "answer 2");
}

TEST_F(TrayTest, OutsideChangesReachTheToggleTheSessionAndTheUpdateItems) {
  build();
  // The two flags are the language and whether the ghost is visible. A hidden ghost gives the text
  // that offers to show it.
  tray::show_toggle_state(state, false, false);
  EXPECT_EQ(fake->item("toggle").text, "Show the ghost (" + hide_keys() + ")");
  tray::show_toggle_state(state, true, true);
  EXPECT_EQ(fake->item("toggle").text, "Masquer le velorin (" + hide_keys() + ")");
  tray::set_session_item_text(state, "Sign out");
  EXPECT_EQ(fake->item("session").text, "Sign out");
  // Changed while the item is still outside the menu. The text must be there when the item is
  // inserted, as checked below.
  tray::set_update_item_text(state, "update-app", "Update Velorin (0.2.0)");
  const auto before = fake->ids(fake->icon_menu).size();
  tray::insert_update_item(state, "update-app", 0);
  tray::insert_update_item(state, "announcement", 1);
  tray::insert_update_item(state, "toggle", 0);  // not one of the two: ignored
  auto top = fake->ids(fake->icon_menu);
  ASSERT_EQ(top.size(), before + 2) << "the two update items, and nothing else, came in";
  EXPECT_EQ(top[0], "update-app");
  EXPECT_EQ(top[1], "announcement");
  EXPECT_EQ(top[2], "toggle");
  EXPECT_EQ(fake->item("update-app").text, "Update Velorin (0.2.0)");
  // Removing takes the item out of the menu but does not destroy it, which is what lets the
  // announcement be inserted again two lines down.
  tray::remove_update_item(state, "update-app");
  tray::remove_update_item(state, "announcement");
  tray::insert_update_item(state, "announcement", 0);
  top = fake->ids(fake->icon_menu);
  ASSERT_EQ(top.size(), before + 1) << "the announcement alone is back";
  EXPECT_EQ(top[0], "announcement");
}

// ---------------------------------------------------------------- what the user sees and gets

// Every item reachable from the icon's menu, in the order the user meets them.
void add_reachable(const FakeTray& tray, Handle menu, std::vector<const NewItem*>& out) {
  // Goes depth first, adding a submenu before its own items. The pointers lead into the map's
  // nodes, which stay at the same address until the item is destroyed, so a list kept across a
  // rebuild of the recent submenu would no longer be valid.
  for (const Handle child : tray.nodes.at(menu).children) {
    const NewItem& item = tray.nodes.at(child).item;
    out.push_back(&item);
    if (item.kind == Kind::Submenu) add_reachable(tray, child, out);
  }
}

// Starts from the menu given to show_icon, so items created but not inserted are left out, unlike
// with find. Before an icon is shown the handle is 0 and the lookup throws.
std::vector<const NewItem*> reachable(const FakeTray& tray) {
  std::vector<const NewItem*> out;
  add_reachable(tray, tray.icon_menu, out);
  return out;
}

// The menu as the user reads it, one line an item: "[x] " or "[ ] " before a check item,
// " >" after a submenu, "---" for a separator, parentheses around a greyed-out item; the
// items of a submenu follow it, indented.
std::vector<std::string> seen(const FakeTray& tray, Handle menu, const std::string& indent = "") {
  std::vector<std::string> lines;
  for (const Handle child : tray.nodes.at(menu).children) {
    const NewItem& item = tray.nodes.at(child).item;
    std::string line;
    // The mark is shown for check items only. A plain item falls to the default and is just its
    // text.
    switch (item.kind) {
      case Kind::Separator:
        line = "---";
        break;
      case Kind::Check:
        line = (item.checked ? "[x] " : "[ ] ") + item.text;
        break;
      case Kind::Submenu:
        line = item.text + " >";
        break;
      default:
        line = item.text;
    }
    // The parentheses go round the finished line and the indent stays outside them, as in "  (No
    // conversations)" for the greyed-out item one level down.
    lines.push_back(indent + (item.enabled ? line : "(" + line + ")"));
    if (item.kind == Kind::Submenu) {
      // Each level adds two spaces, so the expected tables can show in plain text which submenu an
      // item belongs to.
      const auto below = seen(tray, child, indent + "  ");
      lines.insert(lines.end(), below.begin(), below.end());
    }
  }
  return lines;
}

// Clicks the item the user sees with this text; an item outside the menu cannot be clicked.
void click_text(FakeTray& tray, const std::string& text) {
  for (const NewItem* item : reachable(tray)) {
    // The text must match exactly, and the first match in reading order is clicked. Running out of
    // items fails the test, so a misspelt row cannot pass unnoticed.
    if (item->text == text) {
      tray.click(item->id);
      return;
    }
  }
  ADD_FAILURE() << "no item in the menu reads " << text;
}

// One starting state and what the menu must then say. The flags and the appearance are applied
// before the menu is built; the three expected texts belong to three moments of the same test, in
// the order they are declared.
struct SeenCase {
  const char* name;
  bool french;
  bool auto_mode = false, power_saver = false, autostart = false, signed_in = false, one_conversation = false;
  // No value leaves the stored appearance untouched, so the first row also checks what a new user
  // starts with: medium, following the mouse.
  std::optional<Appearance> appearance;
  std::vector<std::string> menu;            // the menu once built
  std::vector<std::string> with_updates;    // the first lines once both update items are in
  std::string ghost_hidden;                 // the first line while the ghost is away
};

std::vector<SeenCase> seen_cases() {
  const std::string keys = " (" + hide_keys() + ")";
  // The sign-in item speaks the process's language, which is also the menu's in the program.
  const std::string sign_in = test::ui("Se connecter", "Sign in");
  const std::string sign_out = test::ui("Se déconnecter", "Sign out");
  return {
      {"first_start_in_English", false, false, false, false, false, false, std::nullopt,
       {"Hide the ghost" + keys,
        "Appearance >",
        "  [ ] Small",
        "  [x] Medium",
        "  [ ] Large",
        "  ---",
        "  [x] Follows the mouse",
        "  [ ] In a corner: bottom right",
        "  [ ] In a corner: bottom left",
        "  [ ] In a corner: top right",
        "  [ ] In a corner: top left",
        "  [ ] Discreet (icon only)",
        "[ ] Guide mode",
        "What I remember…",
        "Forget everything",
        "[ ] Auto mode (safe actions)",
        "Undo the last action",
        "Action log",
        "Deny list…",
        "[ ] Power saver",
        "Recent conversations >",
        "  (No conversations)",
        "My conversations on the website",
        "My account",
        sign_in,
        "Replay the intro",
        "Open the app log",
        "[ ] Launch at startup",
        "Quit"},
       {"Update Velorin", "See the announcement", "Hide the ghost" + keys},
       "Show the ghost" + keys},
      {"everything_on_in_French", true, true, true, true, true, true,
       Appearance{Size::Small, Placement::Corner, Corner::TopLeft},
       {"Masquer le velorin" + keys,
        "Apparence >",
        "  [x] Petit",
        "  [ ] Moyen",
        "  [ ] Grand",
        "  ---",
        "  [ ] Suit la souris",
        "  [ ] Dans un coin : bas à droite",
        "  [ ] Dans un coin : bas à gauche",
        "  [ ] Dans un coin : haut à droite",
        "  [x] Dans un coin : haut à gauche",
        "  [ ] Discret (seulement l'icône)",
        "[ ] Mode guide",  // never ticked at start: guide mode is not stored
        "Ce dont je me souviens…",
        "Tout oublier",
        "[x] Mode auto (actions sans risque)",
        "Annuler la dernière action",
        "Journal des actions",
        "Liste de refus…",
        "[x] Économiseur d'énergie",
        "Conversations récentes >",
        "  Où est mon fichier ?",
        "Mes conversations sur le site",
        "Mon compte",
        sign_out,
        "Revoir la présentation",
        "Ouvrir le journal",
        "[x] Lancer au démarrage",
        "Quitter"},
       {"Mettre à jour Velorin", "Voir l'annonce", "Masquer le velorin" + keys},
       "Afficher le velorin" + keys},
  };
}

// GoogleTest finds this function when it prints a parameter, so a failure shows the row's name and
// not a dump of the bytes of the struct.
void PrintTo(const SeenCase& c, std::ostream* out) { *out << c.name; }

class TrayAsSeen : public TrayTest, public ::testing::WithParamInterface<SeenCase> {};

TEST_P(TrayAsSeen, TheMenuReadsAsTheStateAndLanguageSay) {
  const SeenCase& c = GetParam();
  SCOPED_TRACE(c.name);
  // Everything from here to build prepares the state. The order matters, because the menu's first
  // texts and marks are taken from it during construction.
  markers::set("auto-mode", c.auto_mode);
  power::set_saver_menu(c.power_saver);
  calls.autostart = c.autostart;
  if (c.appearance) appearance::set(*c.appearance);
  // The session file being there is what turns the sign-in item into "Sign out" in the expected
  // menu.
  if (c.signed_in) test::write_file(folders.roaming() / "session", "tok\n");
  if (c.one_conversation) {
    test::write_file(brain::conversations_path(),
                     brain::conversations_json({brain::Conversation{1000, {{"Où est mon fichier ?", "Ici."}}, 1000}}));
  }
  build(c.french);
  EXPECT_EQ(seen(*fake, fake->icon_menu), c.menu);

  // What the status check and hiding the ghost change in it.
  tray::insert_update_item(state, "update-app", 0);
  tray::insert_update_item(state, "announcement", 1);
  const auto lines = seen(*fake, fake->icon_menu);
  // Fatal, because the comparison below takes that many lines from the front and would read past
  // the end of a shorter menu.
  ASSERT_GE(lines.size(), c.with_updates.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.with_updates.size())),
            c.with_updates);
  tray::show_toggle_state(state, c.french, false);
  EXPECT_EQ(seen(*fake, fake->icon_menu).at(2), c.ghost_hidden);
}

// Each row's name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores. That is why the names in the table are written with underscores.
INSTANTIATE_TEST_SUITE_P(Table, TrayAsSeen, ::testing::ValuesIn(seen_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

// The parameter is the language: true builds the menu in French and picks the French text of each
// row.
class TrayClicks : public TrayTest, public ::testing::WithParamInterface<bool> {};

// Each item the user can click, found by the words the user reads, and what the user gets
// from it: a file written or opened, an event sent to the pages, a mode changed, or the
// program's service that does the rest. Nothing in the menu is left without an effect.
TEST_P(TrayClicks, EveryItemDoesWhatItSays) {
  const bool french = GetParam();
  const std::string keys = " (" + hide_keys() + ")";
  const auto has = [](const std::vector<std::string>& list, const std::string& what) {
    return std::find(list.begin(), list.end(), what) != list.end();
  };
  // Returns the check instead of its result, so it can be asked once before the click and once
  // after. What it needs is captured by value, apart from the fixture.
  const auto called = [this, has](const char* service) { return [this, has, service] { return has(calls.log, service); }; };
  const auto opened = [this, has](std::filesystem::path file) {
    // Asking to open a path is not enough: the file must exist too, so an item that opens a file
    // it failed to create does not pass.
    return [this, has, file] { return std::filesystem::exists(file) && has(calls.opened, util::path_to_utf8(file)); };
  };
  // The stored appearance has this value, and the pages were told of the change.
  const auto looks = [this](const char* key, const char* value) {
    return [this, key, value] {
      const auto file = folders.roaming() / "appearance.json";
      // Before the first appearance click there is no file and no event, and the check has to
      // answer no instead of reading from an empty list or parsing a missing file.
      if (!std::filesystem::exists(file) || calls.emitted.empty() || calls.emitted.back().first != "appearance") return false;
      // The same test serves the stored file and the event payload. A key that is absent or holds
      // something other than text counts as no match.
      const auto is = [key, value](const nlohmann::json& json) {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() && *it == value;
      };
      return is(nlohmann::json::parse(test::read_file(file))) && is(calls.emitted.back().second);
    };
  };
  // One clickable item, with its text in both languages and a check that tells whether its effect
  // has taken place. The check must have no effect of its own, since it runs both before and after
  // the click.
  struct Row {
    std::string french, english;
    std::function<bool()> happened;
  };
  // In an order where each effect is new when its item is clicked.
  const std::vector<Row> rows = {
      {"Masquer le velorin" + keys, "Hide the ghost" + keys, called("send_away")},
      {"Petit", "Small", looks("size", "small")},
      {"Grand", "Large", looks("size", "large")},
      {"Moyen", "Medium", looks("size", "medium")},
      {"Dans un coin : bas à droite", "In a corner: bottom right", looks("corner", "bottom-right")},
      {"Dans un coin : bas à gauche", "In a corner: bottom left", looks("corner", "bottom-left")},
      {"Dans un coin : haut à droite", "In a corner: top right", looks("corner", "top-right")},
      {"Dans un coin : haut à gauche", "In a corner: top left", looks("corner", "top-left")},
      {"Discret (seulement l'icône)", "Discreet (icon only)", looks("placement", "discreet")},
      {"Suit la souris", "Follows the mouse", looks("placement", "follow")},
      {"Mode guide", "Guide mode", [] { return tray::guide_mode(); }},
      {"Ce dont je me souviens…", "What I remember…", opened(folders.roaming() / "souvenirs.txt")},
      {"Tout oublier", "Forget everything",
       [this] { return log_text().find("INFO souvenirs effacés depuis le menu") != std::string::npos; }},
      {"Mode auto (actions sans risque)", "Auto mode (safe actions)", [] { return markers::is_on("auto-mode"); }},
      {"Annuler la dernière action", "Undo the last action", called("undo_last_action")},
      {"Journal des actions", "Action log", opened(folders.local() / "state" / "actions.jsonl")},
      {"Liste de refus…", "Deny list…", opened(folders.roaming() / "refus.txt")},
      {"Économiseur d'énergie", "Power saver",
       [this] {
         // The marker alone would not show that the pages were told, so the latest event has to be
         // the power saver's as well.
         return markers::is_on("power-saver") && !calls.emitted.empty() && calls.emitted.back().first == "power-saver";
       }},
      {"Mes conversations sur le site", "My conversations on the website", called("open_account_page")},
      {"Mon compte", "My account", called("account_info")},
      {test::ui("Se connecter", "Sign in"), test::ui("Se connecter", "Sign in"), called("toggle_session")},
      {"Revoir la présentation", "Replay the intro",
       [this] { return std::any_of(calls.log.begin(), calls.log.end(), [](const std::string& l) { return l.rfind("intro ", 0) == 0; }); }},
      {"Ouvrir le journal", "Open the app log", called("open_log")},
      {"Lancer au démarrage", "Launch at startup", [this] { return calls.autostart; }},
      {"Quitter", "Quit", called("quit")},
  };
  guide::WatchServices watch = guide::services().defaults();
  // The guide row really switches guide mode on. With a spawn that drops its body, no watcher can
  // start looking at the screen from this test.
  watch.spawn = [](std::function<void()>) {};  // no watcher follows the screen here
  const util::Installed<guide::WatchServices> no_watcher(guide::services(), watch);
  build(french);
  // Every item the user can click has its row.
  std::set<std::string> listed, clickable;
  for (const Row& row : rows) listed.insert(french ? row.french : row.english);
  for (const NewItem* item : reachable(*fake))
    if (item->enabled && item->kind != Kind::Submenu && item->kind != Kind::Separator) clickable.insert(item->text);
  // Compared as whole sets, this fails both ways: a new menu item without a row, and a row whose
  // item is gone or was renamed. Submenus, separators and the greyed-out placeholder are left out
  // because a click on them is not meant to do anything.
  EXPECT_EQ(clickable, listed);

  for (const Row& row : rows) {
    const std::string& text = french ? row.french : row.english;
    SCOPED_TRACE(text);
    // Without this an effect left by an earlier row could pass for the work of this item. It is
    // also what makes the order of the rows matter.
    EXPECT_FALSE(row.happened()) << "already so before the click";
    click_text(*fake, text);
    EXPECT_TRUE(row.happened());
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, TrayClicks, ::testing::Values(true, false),
                         [](const auto& row) { return std::string(row.param ? "French" : "English"); });

// The store is empty, as it is before any menu is built. Each call has to find nothing and return
// without a crash, and the last line checks that none of them put a toggle item into the store.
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
