// Opening a file for the user from the tray: when no program opens it, the user hears
// so, in the bubble, with where the file is. An Open action whose opening fails shows the
// item in the file manager instead, as Windows hands it to explorer.exe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <glib.h>

#include <string>
#include <vector>

#include "desk/win/open.h"
#include "i18n/i18n.h"
#include "machine/executor.h"
#include "machine/open.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

TEST(OpenFileLinux, WhenNoProgramOpensTheFileTheBubbleSaysSoAndWhere) {
  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  // A desktop that knows no program at all: no application entries anywhere.
  env.set("XDG_DATA_HOME", util::path_to_utf8(dir.path() / "data"));
  env.set("XDG_DATA_DIRS", util::path_to_utf8(dir.path() / "none"));
  env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path() / "config"));
  env.set("XDG_CONFIG_DIRS", util::path_to_utf8(dir.path() / "none"));
  const std::string existing = util::path_to_utf8(dir.path() / "actions.jsonl");
  test::write_file(dir.path() / "actions.jsonl", "{}\n");
  const std::string missing = util::path_to_utf8(dir.path() / "absent" / "souvenirs.txt");

  for (const std::string& path : {existing, missing}) {
    std::vector<std::string> said;
    util::Installed<machine::OpenServices> fake(machine::open_services(),
                                                {[&said](const std::string& text) { said.push_back(text); }});
    machine::open_path_logged(path);
    ASSERT_EQ(said.size(), 1u) << path;
    EXPECT_EQ(said[0], machine::cannot_open_text(path, i18n::is_french()));
  }
  EXPECT_NE(test::read_file(folders.local() / "state" / "velorin.log").find("ERROR ouverture impossible : "),
            std::string::npos);
}

TEST(OpenFileLinux, TheMessageIsInTheUsersLanguage) {
  EXPECT_EQ(machine::cannot_open_text("/x", false), "No program could open this file. It is here: /x");
  EXPECT_EQ(machine::cannot_open_text("/x", true), "Aucun programme n'a pu ouvrir ce fichier. Il est ici : /x");
}

// A desktop whose only program is the one that opens folders (a script that writes down
// what it was given) and whose session bus has no file manager on it. GLib reads these
// folders once per process: each test runs in a process of its own.
class OpenFallbackLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::weakly_canonical(dir_.path());
    home_ = root_ / "home";
    fs::create_directories(home_);
    env_.set("HOME", util::path_to_utf8(home_));
    env_.set("XDG_DATA_HOME", util::path_to_utf8(root_ / "data"));
    env_.set("XDG_DATA_DIRS", util::path_to_utf8(root_ / "none"));
    env_.set("XDG_CONFIG_HOME", util::path_to_utf8(root_ / "config"));
    env_.set("XDG_CONFIG_DIRS", util::path_to_utf8(root_ / "none"));
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + util::path_to_utf8(root_ / "no-bus"));
    if (fs::path(g_get_user_data_dir()) != root_ / "data") GTEST_SKIP() << "GLib already read other folders here";
    const fs::path script = root_ / "folders.sh";
    test::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + util::path_to_utf8(root_ / "shown") + ".part\"\nmv \"" +
                                 util::path_to_utf8(root_ / "shown") + ".part\" \"" +
                                 util::path_to_utf8(root_ / "shown") + "\"\n");
    ::chmod(script.c_str(), 0755);
    test::write_file(root_ / "data" / "applications" / "velorin-folders.desktop",
                     "[Desktop Entry]\nType=Application\nName=Dossiers\nExec=" + util::path_to_utf8(script) +
                         " %u\nMimeType=inode/directory;\n");
    test::write_file(root_ / "config" / "mimeapps.list",
                     "[Default Applications]\ninode/directory=velorin-folders.desktop\n");
    rules_.guard_write_path = [this](const std::string& text) -> util::Result<fs::path> {
      return (home_ / util::path_from_utf8(text.substr(2))).lexically_normal();
    };
    desk_ = machine::idle_callbacks();
    desk_.open = [](const std::string& target) { return desk::win::open_target(target); };
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::DataFolders folders_;
  fs::path root_, home_;
  machine::SystemRules rules_;
  machine::DeskCallbacks desk_;
};

// No program opens the file: the folder that holds it opens instead, and the action succeeds.
TEST_F(OpenFallbackLinux, AFileNoProgramOpensIsShownInItsFolder) {
  test::write_file(home_ / "note.velorinzz", "note");
  ASSERT_FALSE(desk::win::open_target(util::path_to_utf8(home_ / "note.velorinzz")).ok());
  const auto done = machine::execute(agent::desk_action::Open{"~/note.velorinzz"}, desk_, rules_);
  ASSERT_TRUE(done.ok()) << done.error();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(root_ / "shown"); }));
  // GLib hands a local folder over as a path or as its URI.
  const std::string shown = test::read_file(root_ / "shown");
  char* uri = g_filename_to_uri(util::path_to_utf8(home_).c_str(), nullptr, nullptr);
  EXPECT_TRUE(shown == util::path_to_utf8(home_) || shown == uri) << shown;
  g_free(uri);
}

// What the file manager cannot show (a link, an app, a path with nothing there) keeps the
// opener's own words.
TEST(OpenFallbackTextsLinux, WhatIsNoLocalItemKeepsTheOpenersWords) {
  const auto refuse = [](const std::string&) { return util::Status(util::fail("aucun programme")); };
  const std::vector<std::string> texts = {"https://exemple.fr", "mailto:a@b.c", "org.gnome.Calculator",
                                         "shell:AppsFolder\\x", "/velorin/nulle/part"};
  for (const auto& text : texts) {
    const auto done = machine::open_then_explorer(refuse, text);
    ASSERT_FALSE(done.ok()) << text;
    EXPECT_EQ(done.error(), "aucun programme") << text;
  }
}

}  // namespace
}  // namespace velorin
