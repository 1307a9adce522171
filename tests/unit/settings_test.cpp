// Marker files and the battery-saver watcher.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/page_events.h"
#include "markers.h"
#include "power.h"
#include "support/test_support.h"

namespace velorin {
namespace {

// The setting has no stored value: the name's presence in the roaming folder means on, its absence
// means off. Turning it on writes an empty file and turning it off deletes it, so the content
// carries nothing.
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

// The recorder's callback checks the name and target of each event as it arrives, so the tests
// only compare the booleans kept in emitted, in order.
class BatteryWatcherTest : public ::testing::Test {
 protected:
  // Both saver flags are set through free functions and outlive a test, so they are cleared before
  // and after each one.
  void SetUp() override {
    power::set_saver_menu(false);
    power::set_saver_windows(false);
    recorder.emplace([this](const std::string& event, const nlohmann::json& payload,
                            const std::optional<std::string>& target) {
      EXPECT_EQ(event, "power-saver");
      EXPECT_EQ(target, std::optional<std::string>("overlay"));
      emitted.push_back(payload.get<bool>());
    });
  }
  void TearDown() override {
    // The recorder goes first because its callback writes into this fixture.
    recorder.reset();
    power::set_saver_menu(false);
    power::set_saver_windows(false);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(folders.local() / "state" / "velorin.log"));
    // The first 25 characters of a log line are cut so that the level and text remain. A shorter
    // line would make substr throw.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(25));
    return lines;
  }
  test::DataFolders folders;
  std::vector<bool> emitted;
  // Declared after emitted, so it is destroyed before the vector its callback fills.
  std::optional<test::PageEvents> recorder;
};

// Six readings give three reports: the first false, the change to true and the change back to
// false. The true after the failed reading is silent because the failure left the last known value
// in place.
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

// A report is triggered by a change of the Windows reading, but its payload is the menu choice or
// that reading, whichever is on. Three changing readings therefore emit true three times.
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

}  // namespace
}  // namespace velorin
