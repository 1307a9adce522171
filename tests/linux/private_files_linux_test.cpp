// The program's files on disk: the user's alone, written whole, and flushed before
// and after the rename that puts them in place.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "appearance/appearance.h"
#include "brain/conversations.h"
#include "linux/small_disk.h"
#include "log.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "support/test_support.h"
#include "update/status.h"

namespace {

// Every fsync of the process goes through here first, so a test sees what was
// flushed: the path each descriptor named at that moment.
std::mutex synced_lock;
std::vector<std::string> synced;

}  // namespace

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  char target[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::lock_guard<std::mutex> guard(synced_lock);
    synced.emplace_back(target, static_cast<std::size_t>(n));
  }
  return real(fd);
}

namespace velorin {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::vector<std::string> take_synced() {
  std::lock_guard<std::mutex> guard(synced_lock);
  auto out = std::move(synced);
  synced.clear();
  return out;
}

bool contains(const std::vector<std::string>& list, const fs::path& path) {
  const auto wanted = fs::weakly_canonical(path).string();
  for (const auto& item : list)
    if (item == wanted) return true;
  return false;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files must be private whatever the user's umask says.
    previous_umask_ = ::umask(022);
    take_synced();
  }
  void TearDown() override { ::umask(previous_umask_); }
  test::DataFolders folders_;
  mode_t previous_umask_ = 0;
};

TEST_F(PrivateFiles, EveryFileOfTheProgramIsTheUsersAlone) {
  log::info("bonjour");
  brain::save_conversations({brain::Conversation{}});
  update::save_seen(update::Seen{std::string("0.2"), {"a1"}});
  Appearance appearance;
  appearance.size = Size::Large;
  appearance::set(appearance);
  const fs::path files[] = {
      log::path(),
      brain::conversations_path(),
      folders_.roaming() / "updates.json",
      folders_.roaming() / "appearance.json",
  };
  for (const auto& file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(mode_of(file), 0600u) << file;
    for (auto folder = file.parent_path(); folder != folders_.root(); folder = folder.parent_path()) {
      if (folder.filename() == "local" || folder.filename() == "roaming") break;
      EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
  }
  // A log file left readable by others is closed to them at the next line.
  fs::permissions(log::path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  log::info("encore");
  EXPECT_EQ(mode_of(log::path()), 0600u);
}

TEST_F(PrivateFiles, AVelorinFolderThatIsALinkIsNotFollowedWhenItsModeIsSet) {
  const fs::path elsewhere = folders_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(folders_.local().parent_path());
  fs::create_directory_symlink(elsewhere, folders_.local());
  log::info("par un lien");
  EXPECT_TRUE(fs::exists(elsewhere / "state" / "velorin.log"));
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  EXPECT_EQ(mode_of(elsewhere / "state"), 0700u);
  EXPECT_EQ(mode_of(elsewhere / "state" / "velorin.log"), 0600u);
}

TEST_F(PrivateFiles, WholeFileWritesAreFlushedRenamedAndTheFolderFlushed) {
  struct Row {
    const char* name;
    std::function<void()> save;
    fs::path file;
  };
  const Row rows[] = {
      {"conversations", [] { brain::save_conversations({brain::Conversation{}}); }, brain::conversations_path()},
      {"updates", [] { update::save_seen(update::Seen{std::string("0.3"), {}}); }, folders_.roaming() / "updates.json"},
      {"appearance", [] { appearance::set(Appearance{}); }, folders_.roaming() / "appearance.json"},
  };
  for (const auto& row : rows) {
    row.save();  // the folders exist from here on
    take_synced();
    row.save();
    const auto flushed = take_synced();
    EXPECT_TRUE(contains(flushed, row.file.string() + ".tmp")) << row.name;
    EXPECT_TRUE(contains(flushed, row.file.parent_path())) << row.name;
    EXPECT_FALSE(fs::exists(row.file.string() + ".tmp")) << row.name;
  }
}

TEST_F(PrivateFiles, AFailedWholeWriteSaysWhichCallFailedAndWhy) {
  // A full disk is told apart from a missing file, so that callers can say which it was.
  const fs::path disk = folders_.roaming() / "small";
  fs::create_directories(disk);
  test::SmallDisk small(disk, "16k");
  if (!small.mounted()) GTEST_SKIP() << "a small disk needs root";
  struct Row {
    const char* name;
    std::function<util::Status()> write;
    util::ErrorKind kind;
    std::vector<std::string> calls;  // any of these
  };
  const Row rows[] = {
      {"no room", [&] { return paths::save_private(disk / "big.json", std::string(64 * 1024, 'x')); },
       util::ErrorKind::disk_full, {"write", "fsync", "close"}},
      {"no source", [&] { return platform::replace_file(disk / "absent", disk / "target"); },
       util::ErrorKind::not_found, {"rename"}},
  };
  for (const auto& row : rows) {
    const util::Status written = row.write();
    ASSERT_FALSE(written) << row.name;
    EXPECT_TRUE(written.failed_with(row.kind)) << row.name << ": " << written.error();
    EXPECT_NE(std::find(row.calls.begin(), row.calls.end(), written.failure().call), row.calls.end())
        << row.name << ": " << written.failure().call;
    EXPECT_NE(written.failure().code, 0) << row.name;
    EXPECT_FALSE(written.error().empty()) << row.name;
  }
  // Nothing half written is left behind.
  EXPECT_FALSE(fs::exists(disk / "big.json"));
  EXPECT_FALSE(fs::exists(disk / "big.json.tmp"));
}

TEST_F(PrivateFiles, AppearanceIsReplacedNotRewrittenInPlace) {
  Appearance first;
  first.size = Size::Small;
  appearance::set(first);
  const auto file = folders_.roaming() / "appearance.json";
  const auto before = test::read_file(file);
  // A second name for the old file: an in-place rewrite would change it too, and a
  // save cut short would leave it empty.
  const auto held = folders_.root() / "held.json";
  fs::create_hard_link(file, held);
  Appearance second;
  second.size = Size::Large;
  appearance::set(second);
  EXPECT_EQ(test::read_file(held), before);
  EXPECT_NE(test::read_file(file), before);
  EXPECT_EQ(appearance::parse(test::read_file(file)).size, Size::Large);
}

}  // namespace
}  // namespace velorin
