// Which paths the desktop actions may touch, on a temporary home with real folders and links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "support/test_support.h"
#include "sys/windows/paths.h"
#include "util/path_parts.h"
#include "util/utf.h"

namespace velorin {
namespace {
namespace fs = std::filesystem;

// Rebuilds a refusal in whichever language i18n picks, so the tables hold in both. Only the first
// "{}" is replaced: "~/x" in the English home text gives "\"~/x\" isn't in your home folder".
std::string fill(const char* fr, const char* en, const std::string& value) {
  std::string text = i18n::pick(fr, en);
  const auto at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string not_in_home(const std::string& t) {
  return fill("« {} » n'est pas dans ton dossier personnel", "\"{}\" isn't in your home folder", t);
}
std::string hidden(const std::string& t) {
  return fill("« {} » : je ne touche pas aux dossiers cachés", "\"{}\": I don't touch hidden folders", t);
}
std::string outside(const std::string& t) {
  return fill("« {} » mène hors de ton dossier personnel", "\"{}\" leads outside your home folder", t);
}
std::string launchable(const std::string& shown) {
  return fill("{} pourrait se lancer tout seul plus tard : je ne l'écris pas",
              "{} could start by itself later: I won't write it", shown);
}
std::string sep(const std::string& rest) {
  // The rest of a path with the system's separator, to write it out in full.
  std::string out = rest;
  // Starts after a leading "~/" so that its slash stays: on Windows "~/a/b" keeps the slash at
  // index 1 and changes the one at index 3. Text without that prefix is converted from its first
  // character.
  for (std::size_t i = out.starts_with("~/") ? 2 : 0; i < out.size(); ++i) {
    // The separator is a wide character on Windows, hence the cast.
    if (out[i] == '/') out[i] = static_cast<char>(fs::path::preferred_separator);
  }
  return out;
}

// Each test gets its own small tree: a home with ordinary, hidden and AppData folders, and a real
// folder beside it that lies outside.
class PathRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical needs a path that exists, so it is applied to the temporary folder before "home"
    // is added. Without it, a temporary folder that is itself reached through a link could make
    // the expected paths differ from the resolved ones.
    home = fs::canonical(dir.path()) / "home";
    outside_dir = fs::canonical(dir.path()) / "elsewhere";
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / ".ssh");
    fs::create_directories(home / "AppData" / "Roaming");
    fs::create_directories(outside_dir);
    // Points the home folder at the temporary tree, so "~" in the cases means this one and not the
    // home of whoever runs the tests.
    env.set(util::home_variable(), util::path_to_utf8(home));
  }
  // Makes a link to a folder; false when the system here cannot make links.
  bool link(const fs::path& target, const fs::path& at) {
    // The error code keeps a system that denies links from throwing, so the test can skip instead
    // of failing.
    std::error_code ec;
    fs::create_directory_symlink(target, at, ec);
    return !ec;
  }
  std::string full(const std::string& rest) { return util::path_to_utf8(home / util::path_from_utf8(sep(rest))); }

  test::TempDir dir;
  test::ScopedEnv env;
  fs::path home;
  fs::path outside_dir;
};

struct RuleCase {
  std::string text;
  std::string refusal;  // empty: accepted
};

// Each case is accepted or refused with exactly its text.
template <typename Rule>
void expect_verdicts(const std::vector<RuleCase>& cases, Rule rule) {
  for (const auto& c : cases) {
    const auto result = rule(c.text);
    // A wrongly refused case ends the whole table, because ASSERT returns from this function; a
    // wrong refusal text is noted and the next cases still run.
    if (c.refusal.empty()) {
      ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.refusal) << c.text;
    }
  }
}

// A path must start with "~/" or with the home folder written out; a bare "Documents/a.txt" is
// refused. "." and ".." get the hidden-folder refusal because they too start with a dot, so
// "~/../Public/x" is stopped before it is resolved. Folders that do not exist yet are accepted.
TEST_F(PathRules, ResolveTable) {
  const std::string not_home = i18n::pick("pas le dossier personnel lui-même", "not the home folder itself");
  std::string upper_home = full("Documents/a.txt");
  // Another letter case of one of the home folder's components.
  const auto home_name = util::path_to_utf8(home.filename());
  // Searches from the end because a folder above the temporary one may also contain "home". The
  // text ".../home/Documents/a.txt" becomes ".../HOME/Documents/a.txt", which is expected to be
  // refused on each system, even one that ignores letter case.
  upper_home.replace(upper_home.rfind(home_name), home_name.size(), "HOME");
  const std::vector<RuleCase> cases = {
      {"~", not_home},
      {"~/", not_home},
      {"~///", not_home},
      {"~/Documents/a.txt", ""},
      {full("Documents/a.txt"), ""},
      {upper_home, not_in_home(upper_home)},
      {"Documents/a.txt", not_in_home("Documents/a.txt")},
      {util::path_to_utf8(outside_dir / "a.txt"), not_in_home(util::path_to_utf8(outside_dir / "a.txt"))},
      {"~/.ssh/config", hidden("~/.ssh/config")},
      {"~/Documents/.git/x", hidden("~/Documents/.git/x")},
      {"~/../Public/x", hidden("~/../Public/x")},
      {"~/Documents/./x", hidden("~/Documents/./x")},
      {"~/Desktop/.profile", hidden("~/Desktop/.profile")},
      {"~/Documents/new/deeper/file.txt", ""},
  };
  expect_verdicts(cases, [](const std::string& text) { return sys::windows::resolve_home_path(text); });
  // The lexical path is given back, not the canonical one.
  EXPECT_EQ(sys::windows::resolve_home_path("~/Documents/new/deeper/file.txt").value(),
            home / "Documents" / "new" / "deeper" / "file.txt");
}

// Writing adds a rule to those of the home folder: nothing that could start by itself. AppData
// counts in any letter case but only as a whole component, so "AppDataX" passes. Only the last
// extension decides: "notes.txt.EXE" is refused and "notes.exe.txt" accepted. "~/Desktop/.bat"
// gets the hidden refusal, which shows that this check comes before the launchable one.
TEST_F(PathRules, GuardTable) {
  const std::vector<RuleCase> cases = {
      {"~/AppData/Roaming/x.txt", launchable("~/AppData/Roaming/x.txt")},
      {"~/appdata/Roaming/x.txt", launchable("~/appdata/Roaming/x.txt")},
      {"~/APPDATA/new.txt", launchable("~/APPDATA/new.txt")},
      {"~/Desktop/run.PS1", launchable("~/Desktop/run.PS1")},
      {"~/Desktop/app.appref-ms", launchable("~/Desktop/app.appref-ms")},
      {"~/Desktop/tool.exe", launchable("~/Desktop/tool.exe")},
      {"~/Desktop/notes.txt.EXE", launchable("~/Desktop/notes.txt.EXE")},
      {"~/Desktop/notes.exe.txt", ""},
      {"~/Desktop/archive.tar.gz", ""},
      {"~/Desktop/README", ""},
      {"~/Desktop/.bat", hidden("~/Desktop/.bat")},
      {"~/AppDataX/a.txt", ""},
      {"~/.ssh/a.txt", hidden("~/.ssh/a.txt")},
#ifndef _WIN32
      {"~/Desktop/start.desktop", launchable("~/Desktop/start.desktop")},
      {"~/Desktop/install.sh", launchable("~/Desktop/install.sh")},
#endif
  };
  expect_verdicts(cases, [](const std::string& text) { return sys::windows::guard_write_path(text); });
}

// The target decides the verdict, but the refusal quotes the path as it was asked for, so the user
// recognises it. A link that stays within the ordinary folders, such as "docs", is accepted.
TEST_F(PathRules, LinksAreJudgedByTheirTarget) {
  // The first link that cannot be made ends the chain and skips the test, as the cases need all
  // four.
  if (!link(outside_dir, home / "Desktop" / "out") || !link(home / ".ssh", home / "Documents" / "keys") ||
      !link(home / "AppData", home / "Documents" / "data") || !link(home / "Documents", home / "Desktop" / "docs")) {
    GTEST_SKIP() << "links cannot be made here";
  }
  std::error_code ec;
  // The target is never created, so a check that only follows links to existing files would take
  // this one for a new file on the desktop.
  fs::create_symlink(outside_dir / "missing.txt", home / "Desktop" / "dangling.txt", ec);
  ASSERT_FALSE(ec);
  // Its own name ends in ".txt" while its target is a batch file outside the home. Both rules
  // could refuse it; the expected text shows that leaving the home folder is reported first.
  fs::create_symlink(outside_dir / "tool.bat", home / "Desktop" / "harmless.txt", ec);
  ASSERT_FALSE(ec);
  test::write_file(outside_dir / "tool.bat", "x");
  const std::vector<RuleCase> cases = {
      {"~/Desktop/out/a.txt", outside("~/Desktop/out/a.txt")},
      {"~/Desktop/out/new/deeper/a.txt", outside("~/Desktop/out/new/deeper/a.txt")},
      {"~/Desktop/out", outside("~/Desktop/out")},
      {"~/Documents/keys/authorized_keys", hidden("~/Documents/keys/authorized_keys")},
      {"~/Documents/data/Roaming/x.txt", launchable("~/Documents/data/Roaming/x.txt")},
      {"~/Desktop/dangling.txt", outside("~/Desktop/dangling.txt")},
      {"~/Desktop/harmless.txt", outside("~/Desktop/harmless.txt")},
      {"~/Desktop/docs/a.txt", ""},
  };
  expect_verdicts(cases, [](const std::string& text) { return sys::windows::guard_write_path(text); });
}

// Windows drops dots and spaces from the end of a name, so "run.bat . ." is stored as "run.bat"
// and "..." leaves nothing. These helpers work on text alone and are tested on each system.
TEST(WindowsNames, StoredNamesAndSpecialNames) {
  EXPECT_EQ(sys::windows::windows_stored_name("run.bat."), "run.bat");
  EXPECT_EQ(sys::windows::windows_stored_name("run.bat . ."), "run.bat");
  EXPECT_EQ(sys::windows::windows_stored_name("..."), "");
  // A colon names a stream inside a file. Device names stay reserved in any letter case and with
  // an extension, even with a space before the dot. The last one is "com" with a superscript one
  // in UTF-8, which Windows takes for a digit.
  for (const char* name : {"a.txt:evil", "CON", "nul.txt", "Com1", "lpt9.log", "aux .txt", "CONOUT$", "com\xC2\xB9"}) {
    EXPECT_TRUE(sys::windows::is_windows_special_name(name)) << name;
  }
  // Near misses: a device name must match whole, and COM and LPT take exactly one digit, so
  // "com10" and "lpt" are plain names.
  for (const char* name : {"console.txt", "com10", "null", "a.txt", "lpt", "nul-x"}) {
    EXPECT_FALSE(sys::windows::is_windows_special_name(name)) << name;
  }
}

#ifdef _WIN32
// A name is judged after its trailing dots and spaces are dropped, in folders as well: "AppData."
// is still AppData. A backslash separates components here, but only "~/" stands for the home
// folder, so "~\\Windows" is refused as outside it.
TEST_F(PathRules, WindowsJudgesNamesAsItStoresThem) {
  const std::string special = i18n::pick("« {} » n'est pas un simple nom de fichier pour Windows : je n'y touche pas",
                                         "\"{}\" isn't a plain file name for Windows: I won't touch it");
  const auto special_for = [&](const std::string& t) {
    std::string text = special;
    text.replace(text.find("{}"), 2, t);
    return text;
  };
  const std::vector<RuleCase> cases = {
      {"~/Desktop/run.bat.", launchable("~/Desktop/run.bat.")},
      {"~/Desktop/run.bat .", launchable("~/Desktop/run.bat .")},
      {"~/AppData./Roaming/x.txt", launchable("~/AppData./Roaming/x.txt")},
      {"~/Desktop\\tool.exe", launchable("~/Desktop\\tool.exe")},
      {"~/Desktop/a.txt:stream", special_for("~/Desktop/a.txt:stream")},
      {"~/Desktop/CON", special_for("~/Desktop/CON")},
      {"~/Desktop/nul.txt", special_for("~/Desktop/nul.txt")},
      {"~\\Windows\\x.txt", not_in_home("~\\Windows\\x.txt")},
      {"~/Documents\\a.txt", ""},
  };
  expect_verdicts(cases, [](const std::string& text) { return sys::windows::guard_write_path(text); });
}
#endif

}  // namespace
}  // namespace velorin
