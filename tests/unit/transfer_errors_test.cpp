// What the download, the written file and the unpacking say when they fail: a kind the
// caller can choose its sentence by, with the system's own words kept for the log.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/archive.h"
#include "platform/http_download.h"
#include "platform/stream_file.h"
#include "support/test_support.h"
#include "support/voice_support.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Every row downloads from the same local server with the same three timeouts, so the path and the
// byte cap alone decide which failure comes out.
TEST(DownloadErrors, EachFailureHasItsKind) {
  test::FileServer server;
  server.set("/file", {200, "0123456789"});
  // The stall of 20 000 ms far outlasts the 1500 ms body timeout set below, so this row can end by
  // the timeout and not by a completed body.
  server.set("/slow", {200, "slow bytes", 0, std::chrono::milliseconds(20'000)});
  // This sink accepts whatever it is given, so a failure in the table has to come from the
  // download itself.
  const auto keep = [](const char*, std::size_t) { return util::Status(); };
  const struct {
    const char* what;
    std::string path;
    std::uint64_t max_bytes;
    util::ErrorKind kind;
    // Zero means the row makes no claim about the code; only the 404 row has its code compared.
    long long code;
  } cases[] = {
      {"a status of 400 or more", "/absent", UINT64_MAX, util::ErrorKind::refused, 404},
      {"a body past the cap", "/file", 4, util::ErrorKind::too_large, 0},
      // Last: the one-connection server stays stalled until the test ends.
      {"a body that stops coming", "/slow", UINT64_MAX, util::ErrorKind::timed_out, 0},
  };
  for (const auto& c : cases) {
    platform::DownloadRequest request;
    request.url = server.url(c.path);
    request.connect_timeout = std::chrono::milliseconds(2000);
    request.head_timeout = std::chrono::milliseconds(1500);
    request.body_timeout = std::chrono::milliseconds(1500);
    // The body of "/file" is ten bytes, so a cap of 4 must stop it, while UINT64_MAX leaves the
    // other rows effectively uncapped.
    request.max_bytes = c.max_bytes;
    const auto result = platform::http_download(request, keep);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.failure().kind, c.kind) << c.what << ": " << result.error();
    if (c.code != 0) {
      EXPECT_EQ(result.failure().code, c.code) << c.what;
    }
    EXPECT_FALSE(result.error().empty()) << c.what;
  }
}

TEST(DownloadErrors, TheSinksOwnFailureComesBackAsItIs) {
  test::FileServer server;
  server.set("/file", {200, "0123456789"});
  platform::DownloadRequest request;
  request.url = server.url("/file");
  const auto result = platform::http_download(
      request, [](const char*, std::size_t) -> util::Status { return util::fail("stopped here", util::ErrorKind::cancelled); });
  // The sink refuses the first piece it gets. Its kind and its exact text must both survive, so
  // the downloader may not wrap them in words of its own.
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.failed_with(util::ErrorKind::cancelled));
  EXPECT_EQ(result.error(), "stopped here");
}

TEST(StreamFileErrors, AFolderThatIsNotThereIsTheSystemsFailure) {
  test::TempDir dir;
  // The parent folder "absent" is never made, so the call has to report the failure instead of
  // creating the folder on the way.
  const auto created = platform::create_stream_file(dir.path() / "absent" / "file.part");
  ASSERT_FALSE(created.ok());
  EXPECT_FALSE(created.failure().call.empty());
  EXPECT_NE(created.failure().code, 0);
  EXPECT_FALSE(created.error().empty());
  // A file in a folder that is there takes what is written.
  auto file = platform::create_stream_file(dir.path() / "file.part");
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file.value()->write("abc", 3).ok());
  ASSERT_TRUE(file.value()->sync().ok());
  // The writer is dropped before the read, so the content is checked once nothing holds the file
  // through it.
  file.value().reset();
  EXPECT_EQ(test::read_file(dir.path() / "file.part"), "abc");
}

TEST(UnpackErrors, AnArchiveThatIsNotWhatItShouldBeIsToldFromTheDisksFailure) {
  test::TempDir dir;
  test::write_file(dir.path() / "garbage.zip", "no zip here");
  test::write_file(dir.path() / "climbs.zip", test::make_zip({{"piper/ok", "ok"}, {"piper/../../evil", "x"}}));
  test::write_file(dir.path() / "big.zip",
                   test::make_zip({{"piper/a", std::string(2000, 'a')}, {"piper/b", std::string(2000, 'b')}}));
  // A name is judged before anything is written; the cap may also be found out while
  // writing (by what the entries really give).
  const struct {
    const char* archive;
    util::ErrorKind kind;
    bool nothing_written;
  } cases[] = {
      {"absent.zip", util::ErrorKind::not_found, true},
      {"garbage.zip", util::ErrorKind::malformed, true},
      {"climbs.zip", util::ErrorKind::malformed, true},
      {"big.zip", util::ErrorKind::too_large, false},
  };
  for (const auto& c : cases) {
    const auto target = dir.path() / (std::string(c.archive) + ".out");
    // The cap of 3000 covers the whole archive: each entry of "big.zip" has 2000 bytes and would
    // fit alone, but together they make 4000.
    const auto result = platform::unpack_archive(dir.path() / c.archive, target, 3000);
    ASSERT_FALSE(result.ok()) << c.archive;
    EXPECT_EQ(result.failure().kind, c.kind) << c.archive << ": " << result.error();
    // For "big.zip" the first entry may already be on disk when the cap is hit, so nothing is
    // claimed about its target folder.
    if (c.nothing_written) {
      EXPECT_FALSE(fs::exists(target)) << c.archive;
    }
  }
  // A cap of exactly 4000 lets the same archive through, so the limit itself is still allowed.
  const auto fits = platform::unpack_archive(dir.path() / "big.zip", dir.path() / "fits", 4000);
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(test::read_file(dir.path() / "fits" / "piper" / "b"), std::string(2000, 'b'));
}

}  // namespace
}  // namespace velorin
