// A volume with no room left is told apart from other write failures.
#include <gtest/gtest.h>

#include "platform/stream_file.h"

namespace velorin {
namespace {

TEST(StreamFileLinux, AFullVolumeIsDiskFull) {
  // Every write to /dev/full fails as a full disk would.
  auto file = platform::create_stream_file("/dev/full");
  ASSERT_TRUE(file.ok()) << file.error();
  const auto written = file.value()->write("abc", 3);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.failed_with(util::ErrorKind::disk_full)) << written.error();
  EXPECT_EQ(written.failure().call, "write");
}

}  // namespace
}  // namespace velorin
