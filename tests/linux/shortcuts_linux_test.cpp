// Global shortcuts and the tray on an X display, in-process: the keys are grabbed on
// the root window, a synthetic press (XTest) reaches the handler on the main thread, a
// combination that another client holds falls back with the WARN line; tray items
// re-marked from code do not reach the click handler, clicked ones arrive flipped.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "desk/win/shortcuts.h"
#include "platform/app.h"
#include "platform/linux/tray_icon.h"
#include "platform/shortcuts.h"
#include "platform/tray.h"
#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

using test::chord;

using platform::shortcuts::State;

unsigned mask_of(Display* display, KeySym sym, unsigned usual) {
  XModifierKeymap* map = XGetModifierMapping(display);
  const KeyCode code = XKeysymToKeycode(display, sym);
  unsigned found = 0;
  for (int m = 0; m < 8 && found == 0; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (code != 0 && map->modifiermap[m * map->max_keypermod + k] == code) found = 1u << m;
  XFreeModifiermap(map);
  return found != 0 ? found : usual;
}

class ShortcutLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (screen.name().empty()) GTEST_SKIP() << "needs Xvfb";
    env.set("XDG_RUNTIME_DIR", util::path_to_utf8(runtime.path()));
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + util::path_to_utf8(runtime.path() / "no-bus"));
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  }

  // Runs the loop with the setup body until it quits, or for a minute at most.
  void run(std::function<void()> body) {
    platform::app::AppConfig config;
    config.identifier = "org.morvane.velorin.shortcut-test";
    platform::app::Hooks hooks;
    hooks.setup = [body]() -> util::Result<void> {
      body();
      return {};
    };
    const test::Watchdog watchdog(std::chrono::seconds(60), [] { platform::app::quit(3); });
    exit_code = platform::app::run(config, std::move(hooks));
  }

  test::VirtualDisplay screen;  // key presses stay on this test's own display
  test::TempDir runtime;
  test::ScopedEnv env;
  test::DataFolders folders;
  int exit_code = -1;
};

TEST_F(ShortcutLinux, GrabbedPressesReachTheHandlerAndATakenComboFallsBack) {
  // Another program holds Super+Alt+V, with every lock variant.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const unsigned super = mask_of(other, XK_Super_L, Mod4Mask);
  const unsigned alt = mask_of(other, XK_Alt_L, Mod1Mask);
  const unsigned num = mask_of(other, XK_Num_Lock, Mod2Mask);
  const KeyCode v = XKeysymToKeycode(other, XK_v);
  for (const unsigned extra : {0u, unsigned(LockMask), num, unsigned(LockMask) | num})
    XGrabKey(other, v, super | alt | extra, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  std::mutex lock;
  std::vector<std::string> fired;
  util::Result<void> second_try;
  bool main_thread_only = true;
  // How many presses and releases have reached the handler; shared with the thread that
  // types, which may outlive this test when the loop ends on its time limit.
  auto heard = std::make_shared<std::atomic<std::size_t>>(0);
  run([&] {
    const auto main_thread = std::this_thread::get_id();
    desk::win::register_shortcuts(platform::shortcuts::register_shortcut,
                                  [&, main_thread, heard](const std::string& key, State state) {
                                    std::lock_guard guard(lock);
                                    if (std::this_thread::get_id() != main_thread) main_thread_only = false;
                                    fired.push_back(key + (state == State::Pressed ? " down" : " up"));
                                    heard->store(fired.size());
                                    if (fired.size() == 6) platform::app::quit(0);
                                  });
    // Registering the same combination twice in this program is refused too.
    second_try = platform::shortcuts::register_shortcut("Super+Alt+Space", [](State) {});
    std::thread([heard] {
      Display* keys = XOpenDisplay(nullptr);
      // Each chord after the previous one is handled, press and release, so that no key
      // of one is still down when the next begins.
      const auto handled = [&heard](std::size_t count) {
        return test::wait_until([&heard, count] { return heard->load() >= count; }, std::chrono::seconds(15));
      };
      chord(keys, {XK_Super_L, XK_Alt_L, XK_space});
      if (handled(2)) chord(keys, {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_v});
      if (handled(4)) {
        // Caps Lock on: still the same shortcut.
        chord(keys, {XK_Caps_Lock});
        chord(keys, {XK_Super_L, XK_Alt_L, XK_h});
        chord(keys, {XK_Caps_Lock});
      }
      XCloseDisplay(keys);
    }).detach();
  });
  XCloseDisplay(other);
  ASSERT_EQ(exit_code, 0) << "the shortcuts did not fire in time";
  EXPECT_TRUE(main_thread_only);
  EXPECT_EQ(fired, (std::vector<std::string>{"Space down", "Space up", "V down", "V up", "H down", "H up"}));
  ASSERT_TRUE(second_try.failed_with(util::ErrorKind::refused)) << second_try.error();

  const std::string log = test::read_file(folders.local() / "state" / "velorin.log");
  for (const char* line : {"INFO raccourci Super+Alt+Space\n",
                           "WARN raccourci Super+Alt+V déjà pris (combinaison déjà prise par un autre programme), "
                           "Control+Alt+Shift+V à la place\n",
                           "INFO raccourci Control+Alt+Shift+V\n", "INFO raccourci Super+Alt+H\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ShortcutLinux, TrayMarksFromCodeStayAwayFromTheHandler) {
  using namespace platform::tray;
  std::vector<std::pair<std::string, bool>> clicks;
  util::Result<IconPlace> shown = util::fail("not shown");
  std::vector<Handle> after_remove;
  std::optional<std::vector<Handle>> order;
  run([&] {
    auto tray = native();
    const Made menu = tray->create(NewItem{Kind::Menu, "", "", false, true});
    const Made check = tray->create(NewItem{Kind::Check, "guide", "Guide mode", false, true});
    const Made plain = tray->create(NewItem{Kind::Plain, "quit", "Quit", false, true});
    const Made extra = tray->create(NewItem{Kind::Plain, "update-app", "Update", false, true});
    ASSERT_TRUE(menu && check && plain && extra);
    ASSERT_TRUE(tray->append(*menu, *check).ok());
    ASSERT_TRUE(tray->append(*menu, *plain).ok());
    ASSERT_TRUE(tray->insert(*menu, *extra, 0).ok());
    order = tray->children(*menu);
    ASSERT_TRUE(tray->remove(*menu, *extra).ok());
    after_remove = tray->children(*menu).value_or(std::vector<Handle>{});
    ASSERT_TRUE(tray->set_text(*plain, "Quitter").ok());
    shown = tray->show_icon(*menu, "Velorin", [&, tray, check](const std::string& id) {
      clicks.emplace_back(id, tray->checked(*check).value_or(false));
      if (id == "quit") platform::app::quit(0);
    });
    // From code: no click reaches the handler.
    EXPECT_TRUE(tray->set_checked(*check, true).ok());
    EXPECT_TRUE(tray->set_checked(*check, false).ok());
    // As the panel does: the mark flips first, then the handler runs.
    linux_tray::activate_for_tests(*tray, *check);
    linux_tray::activate_for_tests(*tray, *plain);
  });
  ASSERT_EQ(exit_code, 0);
  ASSERT_TRUE(shown) << shown.error();
  // The test display has no notification area: a warning, not a failure.
  EXPECT_FALSE(shown->in_tray);
  EXPECT_FALSE(shown->why_not.empty());
  ASSERT_TRUE(order);
  EXPECT_EQ(order->size(), 3u);
  EXPECT_EQ(after_remove.size(), 2u);
  EXPECT_EQ(clicks, (std::vector<std::pair<std::string, bool>>{{"guide", true}, {"quit", true}}));
  const std::string icon_path = linux_tray::icon_file();
  ASSERT_FALSE(icon_path.empty());
  const std::string icon = test::read_file(icon_path);
  ASSERT_GE(icon.size(), 8u);
  EXPECT_EQ(icon.substr(1, 3), "PNG");
  // The program's files are private: the icon and its folder too, also where an older
  // start left them open to others.
  const auto mode = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  };
  const std::string folder = std::filesystem::path(icon_path).parent_path().string();
  EXPECT_EQ(mode(icon_path), 0600);
  EXPECT_EQ(mode(folder), 0700);
  ASSERT_EQ(::chmod(icon_path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(linux_tray::icon_file(), icon_path);
  EXPECT_EQ(mode(icon_path), 0600);
  EXPECT_EQ(mode(folder), 0700);
  EXPECT_EQ(test::read_file(icon_path), icon);
}

}  // namespace
}  // namespace velorin
