// Launch at startup on a Linux desktop: the XDG autostart entry.
#include <gtest/gtest.h>

#include "autostart.h"
#include "platform/env.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

class AutostartLinux : public ::testing::Test {
 protected:
  void SetUp() override { env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path())); }
  std::filesystem::path entry() const { return dir.path() / "autostart" / "velorin.desktop"; }
  test::TempDir dir;
  test::ScopedEnv env;
};

TEST_F(AutostartLinux, SwitchingOnWritesAnEntryForThisExecutable) {
  EXPECT_FALSE(autostart::is_enabled());
  EXPECT_TRUE(autostart::set(true));
  EXPECT_TRUE(autostart::is_enabled());
  const std::string text = test::read_file(entry());
  const std::string exe = util::path_to_utf8(*platform::executable_path());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << text;
  // The comment in either language: English by default, French under its localised key.
  EXPECT_NE(text.find("\nComment=Desktop AI companion\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nComment[fr]=Mascotte IA de bureau\n"), std::string::npos) << text;
  // The menu is one action away on a desktop without a tray.
  EXPECT_NE(text.find("\nActions=menu;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[Desktop Action menu]\nName=Menu\nName[fr]=Menu\nExec=\"" + exe + "\" --menu\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(autostart::set(false));
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_FALSE(autostart::set(false));  // off when already off
}

TEST_F(AutostartLinux, AnEntryCountsWhenEnabledWhateverItStarts) {
  test::write_file(entry(), "[Desktop Entry]\nType=Application\nExec=\"/opt/other copy/velorin\"\n");
  EXPECT_TRUE(autostart::is_enabled());
  test::write_file(entry(), "[Desktop Entry]\nExec=/x\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(autostart::is_enabled());
  test::write_file(entry(), "[Desktop Entry]\nExec=/x\nHidden=true\n");
  EXPECT_FALSE(autostart::is_enabled());
  EXPECT_TRUE(autostart::set(true));  // rewritten with this executable
  EXPECT_EQ(test::read_file(entry()).find("Hidden"), std::string::npos);
}

TEST_F(AutostartLinux, AnUnknownExecutableOrAFailedWriteChangesNothingAndLogsNothing) {
  test::DataFolders folders;
  env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path()));
  EXPECT_FALSE(autostart::set(true, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(entry()));
  // The autostart folder is a file: the entry cannot be written.
  test::write_file(dir.path() / "autostart", "");
  EXPECT_FALSE(autostart::set(true, std::filesystem::path("/opt/velorin/velorin")));
  const auto log = folders.local() / "state" / "velorin.log";
  EXPECT_TRUE(!std::filesystem::exists(log) || test::read_file(log).empty()) << test::read_file(log);
  std::filesystem::remove(dir.path() / "autostart");
  // Switching off needs no path.
  EXPECT_TRUE(autostart::set(true, std::filesystem::path("/opt/velorin/velorin")));
  EXPECT_FALSE(autostart::set(false, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

}  // namespace
}  // namespace velorin
