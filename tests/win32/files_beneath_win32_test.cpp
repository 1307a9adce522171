// Files reached beneath the home on Windows: a symbolic link, as the entry or as a folder on
// the way, is never gone through, and an action there gives the user's sentence.
#include <gtest/gtest.h>
#include <windows.h>

#include "i18n/i18n.h"
#include "machine/executor.h"
#include "platform/files_beneath.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
namespace da = agent::desk_action;

// SYMBOLIC_LINK_FLAG_DIRECTORY and SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE.
constexpr DWORD kFolderLink = 0x1;
constexpr DWORD kUnprivileged = 0x2;

// Tries first with the flag that lets an ordinary account make links, then without it, for systems
// that reject the flag as unknown. Windows has to be told whether the link stands for a folder.
// The result is false only when both attempts fail.
bool make_link(const fs::path& link, const fs::path& target, bool folder) {
  const DWORD flags = (folder ? kFolderLink : 0) | kUnprivileged;
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return true;
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), folder ? kFolderLink : 0) != 0;
}

TEST(FilesBeneathWin32, LinksAreNeverGoneThrough) {
  test::DataFolders folders;
  test::ScopedEnv env;
  // Resolves the root first, so that the only links on the tested paths are the ones made below.
  // The two folders are siblings, which puts the secret outside the home.
  const fs::path home = fs::weakly_canonical(folders.root()) / "home";
  const fs::path outside = fs::weakly_canonical(folders.root()) / "outside";
  fs::create_directories(home);
  fs::create_directories(outside);
  test::write_file(outside / "secret.txt", "secret");
  env.set("USERPROFILE", util::path_to_utf8(home));
  if (!make_link(home / "via", outside, true) || !make_link(home / "file-link.txt", outside / "secret.txt", false))
    GTEST_SKIP() << "symbolic links cannot be made here";
  machine::SystemRules rules;
  // Stands in for the path rule: it drops the leading "~/" and joins the rest to the home, so
  // "~/via/new.txt" becomes home/via/new.txt. lexically_normal works on the text alone, so the
  // link stays in the path and the code that writes has to deal with it.
  rules.guard_write_path = [&](const std::string& text) -> util::Result<fs::path> {
    return (home / util::path_from_utf8(text.substr(2))).lexically_normal();
  };
  std::error_code error;
  // exists follows links, so this asks whether the folder link really leads to the secret. With
  // the error code, a failed lookup counts as false and doesn't throw.
  if (!fs::exists(home / "via" / "secret.txt", error)) {
    // Links that lead nowhere (wine makes them so): whatever a write there does, nothing
    // lands outside the home.
    (void)machine::execute(da::Write{"~/via/new.txt", "x"}, machine::idle_callbacks(), rules);
    (void)machine::execute(da::Write{"~/file-link.txt", "x"}, machine::idle_callbacks(), rules);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(test::read_file(outside / "secret.txt"), "secret");
    GTEST_SKIP() << "symbolic links made here do not reach their target";
  }

  // A link on the way is an error, as what lies behind it is not looked at. A link as the last
  // entry is a successful answer of kind link, which leaves the decision to the caller.
  EXPECT_EQ(platform::entry_kind_beneath(home, home / "via" / "secret.txt").error(), platform::kLinkOnTheWay);
  auto kind = platform::entry_kind_beneath(home, home / "file-link.txt");
  ASSERT_TRUE(kind.ok()) << kind.error();
  EXPECT_EQ(*kind, platform::EntryKind::link);

  // Each of the two cases has its own sentence: this one names the folder on the way, the next one
  // the entry itself.
  const auto through_folder = machine::execute(da::Write{"~/via/secret.txt", "x"}, machine::idle_callbacks(), rules);
  ASSERT_FALSE(through_folder.ok());
  EXPECT_EQ(through_folder.error(), i18n::pick("un dossier du chemin est un lien : je ne passe pas par là",
                                               "a folder on the way is a link: I won't go through it"));
  const auto onto_link = machine::execute(da::Write{"~/file-link.txt", "x"}, machine::idle_callbacks(), rules);
  ASSERT_FALSE(onto_link.ok());
  EXPECT_EQ(onto_link.error(), i18n::pick("c'est un lien vers un autre endroit : je n'écris pas dedans",
                                          "it's a link to somewhere else: I won't write into it"));
  // Checks the disk as well as the errors: neither refused write changed the file behind the
  // links.
  EXPECT_EQ(test::read_file(outside / "secret.txt"), "secret");
}

}  // namespace
}  // namespace velorin
