// Marker files, the battery-saver watcher and monitors in desk coordinates.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/page_events.h"
#include "desk/win/monitors.h"
#include "markers.h"
#include "power.h"
#include "support/test_support.h"

namespace velorin {
namespace {

TEST(Markers, PresenceIsTheSetting) {
  test::DataFolders folders;
  EXPECT_FALSE(markers::is_on("power-saver"));
  markers::set("power-saver", true);  // creates the folder too
  EXPECT_TRUE(markers::is_on("power-saver"));
  EXPECT_EQ(test::read_file(folders.roaming() / "power-saver"), "");
  // Any entry of that name counts, whatever its kind or content.
  std::filesystem::create_directories(folders.roaming() / "auto-mode");
  EXPECT_TRUE(markers::is_on("auto-mode"));
  markers::set("power-saver", false);
  EXPECT_FALSE(markers::is_on("power-saver"));
  markers::set("power-saver", false);  // deleting a missing marker is fine
  EXPECT_FALSE(markers::is_on("power-saver"));
}

class BatteryWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    power::set_saver_menu(false);
    power::set_saver_windows(false);
    recorder.emplace([this](const std::string& event, const nlohmann::json& payload,
                            const std::optional<std::string>& target) {
      EXPECT_EQ(event, "power-saver");
      EXPECT_FALSE(target);
      emitted.push_back(payload.get<bool>());
    });
  }
  void TearDown() override {
    recorder.reset();
    power::set_saver_menu(false);
    power::set_saver_windows(false);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(folders.local() / "state" / "velorin.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(25));
    return lines;
  }
  test::DataFolders folders;
  std::vector<bool> emitted;
  std::optional<test::PageEvents> recorder;
};

TEST_F(BatteryWatcherTest, FirstReadingAndChangesLogAndEmit) {
  power::BatteryWatcher watcher;
  watcher.step(false);
  watcher.step(false);
  watcher.step(true);
  watcher.step(std::nullopt);  // a later failure changes nothing
  watcher.step(true);
  watcher.step(false);
  EXPECT_EQ(emitted, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"INFO économiseur de batterie de Windows : désactivé",
                                                   "INFO économiseur de batterie de Windows : activé",
                                                   "INFO économiseur de batterie de Windows : désactivé"}));
  EXPECT_FALSE(power::saver_windows());
}

TEST_F(BatteryWatcherTest, TheMenuChoiceKeepsTheEffectiveValueOn) {
  power::set_saver_menu(true);
  power::BatteryWatcher watcher;
  watcher.step(false);
  watcher.step(true);
  watcher.step(false);
  EXPECT_EQ(emitted, (std::vector<bool>{true, true, true}));
}

TEST_F(BatteryWatcherTest, AFailedFirstReadingWarnsOnceAndCountsAsOff) {
  power::BatteryWatcher watcher;
  watcher.step(std::nullopt);
  watcher.step(std::nullopt);
  watcher.step(false);  // same as the assumed "off": silent
  EXPECT_TRUE(emitted.empty());
  watcher.step(true);
  EXPECT_EQ(emitted, (std::vector<bool>{true}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"WARN état de la batterie indisponible",
                                                   "INFO économiseur de batterie de Windows : activé"}));
}

using desk::win::Monitor;

TEST(MonitorForPoint, PicksTheContainingOrNearestMonitor) {
  const Monitor left{0, 0, 1920, 1080, 1.0};
  const Monitor right{2000, 0, 2560, 1440, 1.5};  // desk size 1707 x 960
  const Monitor below{0, 1200, 1920, 1080, 1.0};
  const std::vector<Monitor> monitors{left, right, below};
  struct Case {
    int x, y;
    Monitor expected;
  };
  const Case cases[] = {
      {100, 100, left},     {1919, 1079, left},  {1920, 500, left},    // just past the right edge, 1 from left
      {1990, 500, right},   {3706, 959, right},  {3706, 960, right},   // inside, then just below the desk rect
      {-500, 100, left},    {100, 1150, below},  {100, 1130, left},    // between left and below: the closer
      {1960, 500, right},                                             // 41 from left, 40 from right
  };
  for (const auto& c : cases) EXPECT_EQ(desk::win::nearest_monitor(monitors, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(MonitorForPoint, TiesGoToTheEarlierMonitorAndEmptyListsToTheFallback) {
  const Monitor a{0, 0, 100, 100, 1.0};
  const Monitor b{201, 0, 100, 100, 1.0};
  // x = 150 is 51 pixels from each desk rectangle.
  EXPECT_EQ(desk::win::nearest_monitor({a, b}, 150, 50), a);
  EXPECT_EQ(desk::win::nearest_monitor({b, a}, 150, 50), b);
  EXPECT_EQ(desk::win::nearest_monitor({}, 5, 5), (Monitor{0, 0, 1920, 1080, 1.0}));
}

TEST(MonitorGeometry, ScaleAndDeskSize) {
  const Monitor hi_dpi{0, 0, 2560, 1440, 144.0 / 96.0};
  EXPECT_EQ(hi_dpi.desk_width(), 1707);
  EXPECT_EQ(hi_dpi.desk_height(), 960);
  EXPECT_EQ(desk::win::round_saturate(2.5), 3);
  EXPECT_EQ(desk::win::round_saturate(-2.5), -3);
  EXPECT_EQ(desk::win::round_saturate(1e12), 2147483647);
  EXPECT_EQ(desk::win::round_saturate(-1e12), -2147483647 - 1);
  const Monitor second{1920, 0, 2560, 1440, 1.5};
  const auto physical = desk::win::desk_to_physical(second, 1920 + 100, 200);
  EXPECT_EQ(physical.x, 1920 + 150);
  EXPECT_EQ(physical.y, 300);
  const auto back = desk::win::physical_to_desk(second, physical.x, physical.y);
  EXPECT_EQ(back.x, 2020);
  EXPECT_EQ(back.y, 200);
}

}  // namespace
}  // namespace velorin
