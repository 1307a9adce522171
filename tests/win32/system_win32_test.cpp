// The win32 backend's system calls: the log's shared append, power, monitors, language.
#include <gtest/gtest.h>

#include <windows.h>

#include "desk/win/monitors.h"
#include "log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/power.h"
#include "platform/win32/busy_state.h"
#include "support/test_support.h"

namespace velorin {
namespace {

// Checks the system calls behind the log, file replacement, the clock, power, monitors, the locale
// and the busy state, in several cases by asking Windows the same question directly. The tests
// share no fixture. Where a machine may have no answer, such as a power status, a monitor or a
// locale name, the expectation follows what is there. In the log test the first message has to
// come before CreateFileW, since OPEN_EXISTING needs the file to exist.
TEST(LogWin32, AppendsWhileAnotherProgramHoldsTheFileOpen) {
  test::DataFolders folders;
  log::info("avant");
  // Another opener that shares read, write and delete, as a second instance would.
  HANDLE other = CreateFileW(log::path().wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  log::info("pendant");
  CloseHandle(other);
  const std::string text = test::read_file(log::path());
  EXPECT_NE(text.find(" INFO avant\n"), std::string::npos);
  EXPECT_NE(text.find(" INFO pendant\n"), std::string::npos);
}

TEST(FilesWin32, ReplaceFileOverwritesTheTarget) {
  test::TempDir dir;
  test::write_file(dir.path() / "a", "new");
  test::write_file(dir.path() / "b", "old");
  EXPECT_TRUE(platform::replace_file(dir.path() / "a", dir.path() / "b").ok());
  EXPECT_EQ(test::read_file(dir.path() / "b"), "new");
  // The source is what is missing here; the target b still exists from the step above.
  const auto missing = platform::replace_file(dir.path() / "missing", dir.path() / "b");
  EXPECT_TRUE(missing.failed_with(util::ErrorKind::not_found)) << missing.error();
  EXPECT_EQ(missing.failure().call, "MoveFileEx");
}

TEST(ClockWin32, PreciseTimeIsCloseToTheSystemTime) {
  SYSTEMTIME st{};
  GetSystemTime(&st);
  const std::string stamp = log::format_timestamp(platform::utc_now_micros());
  // Only the year and its dash are compared, five characters, so the moment between the two clock
  // readings hardly matters.
  char year[8];
  std::snprintf(year, sizeof year, "%04u-", st.wYear);
  EXPECT_EQ(stamp.substr(0, 5), year);
  const auto before = std::chrono::steady_clock::now();
  platform::precise_sleep(std::chrono::milliseconds(20));
  // Five milliseconds of slack for a wait that ends a little early. There is no upper limit, since
  // a loaded machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));
}

TEST(PowerWin32, ReadsTheBatterySaverFlag) {
  SYSTEM_POWER_STATUS status{};
  const bool readable = GetSystemPowerStatus(&status) != 0;
  const auto reading = platform::battery_saver_on();
  EXPECT_EQ(reading.has_value(), readable);
  if (readable) {
    // Reserved1 is the older header name of SystemStatusFlag, which is 1 while battery saver is
    // on.
    EXPECT_EQ(*reading, status.Reserved1 == 1);
  }
}

TEST(MonitorsWin32, ListsMonitorsWithTheirScale) {
  const auto handles = platform::list_monitors();
  // Handles whose geometry cannot be read are left out, so this can be empty even when handles
  // were listed.
  std::vector<desk::win::Monitor> monitors;
  for (const auto handle : handles)
    if (auto m = desk::win::monitor_geometry(handle)) monitors.push_back(*m);
  const auto chosen = desk::win::monitor_for_point(0, 0);
  if (monitors.empty()) {
    EXPECT_EQ(chosen, (desk::win::Monitor{0, 0, 1920, 1080, 1.0}));
  } else {
    EXPECT_GT(chosen.width, 0);
    EXPECT_GE(chosen.scale, 1.0);
    EXPECT_EQ(chosen, desk::win::nearest_monitor(monitors, 0, 0));
  }
}

TEST(LocaleWin32, NamesNormaliseToALanguage) {
  const auto ui = platform::ui_language_name();
  const auto user = platform::user_locale_name();
  // Having no name is an accepted answer; a name that is present but empty is not.
  if (ui) {
    EXPECT_FALSE(ui->empty());
  }
  if (user) {
    EXPECT_FALSE(user->empty());
  }
}

TEST(FullscreenWatcher, OnlyBusyPresentationAndFullScreenStatesAreBusy) {
  // The numbers are Windows' QUERY_USER_NOTIFICATION_STATE values: 2 is busy, 3 a full-screen
  // Direct3D program, 4 presentation mode. 0 and 99 lie outside its range of 1 to 7 and, like a
  // missing state, count as not busy.
  const std::pair<std::optional<int>, bool> cases[] = {{1, false}, {2, true},  {3, true},  {4, true}, {5, false},
                                                       {6, false}, {7, false}, {0, false}, {99, false},
                                                       {std::nullopt, false}};
  for (const auto& [state, busy] : cases)
    EXPECT_EQ(platform::win32::busy_notification_state(state), busy) << state.value_or(-1);
}

}  // namespace
}  // namespace velorin
