// Installed apps on Linux: the desktop entries of the XDG data folders.
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.h"
#include "platform/installed_apps.h"
#include "support/test_support.h"
#include "sys/windows/apps.h"
#include "util/utf.h"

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
                                            std::string("org.gnome.Calculator.desktop=") +
                                                i18n::pick("Calculatrice", "Calculator")}));

  sys::windows::StartAppsCache cache(sys::windows::load_start_apps, [] { return std::chrono::steady_clock::now(); },
                                     nullptr);
  EXPECT_EQ(cache.find(i18n::pick("calculatrice", "calculator")).value(), "shell:AppsFolder\\org.gnome.Calculator.desktop");
  EXPECT_EQ(cache.find("konsole").value(), "shell:AppsFolder\\kde-konsole.desktop");
  EXPECT_FALSE(cache.find("text editor"));
  EXPECT_FALSE(cache.find("helper"));
}

}  // namespace
}  // namespace velorin
