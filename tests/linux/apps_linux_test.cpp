// Installed apps on Linux: the desktop entries of the XDG data folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/tags.h"
#include "desk/win/open.h"
#include "i18n/i18n.h"
#include "machine/executor.h"
#include "log.h"
#include "machine/run_actions.h"
#include "platform/installed_apps.h"
#include "support/test_support.h"
#include "sys/windows/apps.h"
#include "util/utf.h"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>

#include "linux/real_program.h"
#include "linux/virtual_display.h"

namespace velorin {
namespace {

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

TEST(AppsLinux, DesktopEntriesOfTheDataFolders) {
  test::TempDir dir;
  test::ScopedEnv env;
  const auto user = dir.path() / "user";
  const auto system = dir.path() / "system";
  env.set("XDG_DATA_HOME", util::path_to_utf8(user));
  env.set("XDG_DATA_DIRS", util::path_to_utf8(system) + ":relative/ignored");
  // Names follow the session's language: this list is the one of an English session.
  env.set("LANGUAGE", std::nullopt);
  env.set("LC_ALL", "C.UTF-8");
  test::write_file(system / "applications" / "org.gnome.Calculator.desktop",
                   entry("Calculator", "Name[fr]=Calculatrice\n"));
  test::write_file(system / "applications" / "org.gnome.TextEditor.desktop", entry("Text Editor"));
  test::write_file(system / "applications" / "hidden.desktop", entry("Hidden App", "Hidden=true\n"));
  test::write_file(system / "applications" / "nodisplay.desktop", entry("Helper", "NoDisplay=true\n"));
  test::write_file(system / "applications" / "link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://a\n");
  test::write_file(system / "applications" / "kde" / "konsole.desktop", entry("Konsole"));
  // The user's own entry hides the system's one of the same id, even when it hides itself.
  test::write_file(user / "applications" / "org.gnome.TextEditor.desktop", entry("Text Editor", "Hidden=true\n"));
  test::write_file(user / "applications" / "mine.desktop", entry("My Tool"));
  test::write_file(system / "applications" / "mine.desktop", entry("System Tool"));

  const auto apps = platform::list_installed_apps();
  std::vector<std::string> seen;
  for (const auto& app : apps) seen.push_back(app.id + "=" + app.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"mine.desktop=My Tool", "kde-konsole.desktop=Konsole",
                                            "org.gnome.Calculator.desktop=Calculator"}));

  sys::windows::StartAppsCache cache(sys::windows::load_start_apps, [] { return std::chrono::steady_clock::now(); },
                                     nullptr);
  EXPECT_EQ(cache.find("calculator").value().AppID, "org.gnome.Calculator.desktop");
  EXPECT_EQ(cache.find("konsole").value().AppID, "kde-konsole.desktop");
  EXPECT_FALSE(cache.find("text editor"));
  EXPECT_FALSE(cache.find("helper"));

  // A French session reads the French name where the entry has one.
  env.set("LC_ALL", "fr_FR.UTF-8");
  seen.clear();
  for (const auto& app : platform::list_installed_apps()) seen.push_back(app.id + "=" + app.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"mine.desktop=My Tool", "kde-konsole.desktop=Konsole",
                                            "org.gnome.Calculator.desktop=Calculatrice"}));
}

// The two halves together: the app list finds the app an answer names, and the desktop
// starts it from its entry, so that a real xterm window maps. An app that cannot be
// opened stops the answer's later actions, with a word in the bubble.
TEST(AppsLinux, AnAnswerOpensAnInstalledAppByItsEntry) {
  test::VirtualDisplay screen;
  if (screen.name().empty()) GTEST_SKIP() << "no Xvfb";
  test::TempDir dir;
  test::ScopedEnv env;
  test::DataFolders folders;
  env.set("XDG_DATA_HOME", util::path_to_utf8(dir.path() / "user"));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  const auto tags = agent::read_answer_tags("Je les ouvre. [OUVRIR:Velorinbidule][OUVRIR:xterm]");
  ASSERT_EQ(tags.actions.size(), 2u);
  machine::DeskCallbacks desk;
  desk.open_app = [](const std::string& id) { return desk::win::open_app(id); };
  std::vector<std::string> shown;
  int ran = 0;
  machine::ActionServices s;
  s.check = [](const agent::DeskAction& action, const machine::ActionContext&) -> util::Result<machine::PreparedAction> {
    machine::PreparedAction plan;
    plan.action = action;
    plan.question = "J'ouvre ?";
    plan.done = "ouvert";
    return plan;
  };
  s.await_choice = [] { return machine::Choice::yes; };
  s.execute = [&](const agent::DeskAction& action, const std::optional<agent::Shot>&) {
    ++ran;
    return machine::execute(action, desk, machine::system_rules());
  };
  s.show = [&](const std::string& text, const std::optional<machine::Confirm>& confirm,
               std::optional<brain::PointedAnswer>&, const std::optional<agent::Shot>&) {
    if (!confirm) shown.push_back(text);
  };
  machine::ActionRun run;
  run.actions = tags.actions;
  run.context.question = "ouvre-les";
  EXPECT_FALSE(machine::run_actions(run, s));
  EXPECT_EQ(ran, 1) << "the failure stopped the run";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Velorinbidule"), std::string::npos) << shown[0];
  EXPECT_FALSE(test::find_window(display, DefaultRootWindow(display), "xterm").has_value());

  // The second action alone: the xterm of the system's menu starts.
  const auto opened = machine::execute(tags.actions[1], desk, machine::system_rules());
  ASSERT_TRUE(opened.ok()) << opened.error() << "\n" << test::read_file(log::path());
  std::optional<test::XWindowInfo> xterm;
  ASSERT_TRUE(test::eventually([&] {
    xterm = test::find_window(display, DefaultRootWindow(display), "xterm");
    return xterm && xterm->viewable;
  }, std::chrono::seconds(30)));
  XKillClient(display, xterm->id);  // ends the xterm this test started
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace velorin
