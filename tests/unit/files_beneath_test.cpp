// Files reached beneath a root folder, on a real temporary folder of either system: what
// each call refuses and what it never replaces.
#include <gtest/gtest.h>

#include "platform/files_beneath.h"
#include "support/test_support.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

class FilesBeneath : public ::testing::Test {
 protected:
  FilesBeneath() : root_(fs::weakly_canonical(dir_.path()) / "root") {
    fs::create_directories(root_ / "folder");
    test::write_file(root_ / "folder" / "a.txt", "a");
    test::write_file(dir_.path() / "beside.txt", "beside");
  }
  test::TempDir dir_;
  fs::path root_;
};

TEST_F(FilesBeneath, KindsAndPathsOutsideTheRoot) {
  struct Case {
    fs::path path;
    std::optional<EntryKind> kind;  // nothing: refused as not beneath the root
  };
  const std::vector<Case> cases = {
      {root_ / "folder", EntryKind::folder},
      {root_ / "folder" / "a.txt", EntryKind::file},
      {root_ / "folder" / "none.txt", EntryKind::missing},
      {root_ / "missing" / "deeper" / "none.txt", EntryKind::missing},
      {root_ / "folder" / ".." / ".." / "beside.txt", std::nullopt},
      {dir_.path() / "beside.txt", std::nullopt},
      {root_, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kind = platform::entry_kind_beneath(root_, c.path.lexically_normal());
    if (c.kind) {
      ASSERT_TRUE(kind.ok()) << c.path << ": " << kind.error();
      EXPECT_EQ(*kind, *c.kind) << c.path;
    } else {
      ASSERT_FALSE(kind.ok()) << c.path;
      EXPECT_EQ(kind.error(), platform::kNotBeneath) << c.path;
    }
  }
  EXPECT_EQ(platform::write_file_beneath(root_, dir_.path() / "beside.txt", "x", platform::Landing::replace_or_new).error(),
            platform::kNotBeneath);
  EXPECT_EQ(test::read_file(dir_.path() / "beside.txt"), "beside");
}

TEST_F(FilesBeneath, WritesReplaceOnlyWhenAskedAndLeaveNothingBeside) {
  const fs::path file = root_ / "folder" / "a.txt";
  EXPECT_FALSE(platform::write_file_beneath(root_, file, "new", platform::Landing::new_only).ok());
  EXPECT_EQ(test::read_file(file), "a");
  ASSERT_TRUE(platform::write_file_beneath(root_, file, "replaced", platform::Landing::replace_or_new).ok());
  EXPECT_EQ(*platform::read_file_beneath(root_, file), "replaced");
  const fs::path deep = root_ / "made" / "deeper" / "b.txt";
  ASSERT_TRUE(platform::write_file_beneath(root_, deep, "b", platform::Landing::new_only).ok());
  EXPECT_EQ(test::read_file(deep), "b");
  EXPECT_FALSE(platform::write_file_beneath(root_, root_ / "folder", "x", platform::Landing::replace_or_new).ok());
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "folder")) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, 1u);  // no temporary file stays beside the written one
}

TEST_F(FilesBeneath, CopiesAndMovesNeverReplace) {
  const fs::path file = root_ / "folder" / "a.txt";
  const fs::path backup = dir_.path() / "backup";
  ASSERT_TRUE(platform::copy_out_beneath(root_, file, backup).ok());
  EXPECT_EQ(test::read_file(backup), "a");
  EXPECT_FALSE(platform::copy_out_beneath(root_, file, backup).ok());
  test::write_file(root_ / "taken.txt", "taken");
  EXPECT_FALSE(platform::move_beneath(root_, file, root_ / "taken.txt").ok());
  EXPECT_EQ(test::read_file(root_ / "taken.txt"), "taken");
  ASSERT_TRUE(platform::move_beneath(root_, file, root_ / "elsewhere" / "a.txt").ok());
  EXPECT_EQ(test::read_file(root_ / "elsewhere" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(platform::move_beneath(root_, root_ / "folder", root_ / "renamed").ok());
  EXPECT_TRUE(fs::is_directory(root_ / "renamed"));
  EXPECT_FALSE(platform::move_beneath(root_, root_ / "renamed", dir_.path() / "out").ok());
}

// Callers choose what to tell the user by the kind of failure, so it must reach them
// through every layer of the walk, not only the system's text.
TEST_F(FilesBeneath, FailuresKeepTheirKind) {
  const fs::path missing = root_ / "folder" / "none.txt";
  const fs::path through_missing = root_ / "missing" / "none.txt";
  const fs::path outside = dir_.path() / "beside.txt";
  const fs::path backup = dir_.path() / "backup";
  struct Case {
    const char* what;
    util::Status status;
    util::ErrorKind kind;
  };
  const auto status_of = [](auto result) -> util::Status {
    if (!result.ok()) return std::move(result).failure();
    return {};
  };
  const std::vector<Case> cases = {
      {"read a missing file", status_of(platform::read_file_beneath(root_, missing)), util::ErrorKind::not_found},
      {"read through a missing folder", status_of(platform::read_file_beneath(root_, through_missing)),
       util::ErrorKind::not_found},
      {"copy a missing file", platform::copy_out_beneath(root_, missing, backup), util::ErrorKind::not_found},
      {"move a missing file", platform::move_beneath(root_, missing, root_ / "b.txt"), util::ErrorKind::not_found},
      {"trash a missing file", platform::trash_beneath(root_, through_missing), util::ErrorKind::not_found},
      {"read outside the root", status_of(platform::read_file_beneath(root_, outside)), util::ErrorKind::refused},
      {"write outside the root", platform::write_file_beneath(root_, outside, "x", platform::Landing::new_only),
       util::ErrorKind::refused},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.what;
    EXPECT_EQ(c.status.failure().kind, c.kind) << c.what << ": " << c.status.error();
  }
  // A failed system call keeps its code beside the text.
  EXPECT_NE(platform::read_file_beneath(root_, missing).failure().code, 0) << "the code of a missing file";
}

}  // namespace
}  // namespace velorin
