// Detached threads and one-shot timers, and the clock that tests move by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "util/threads.h"

namespace velorin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Spawn, RunsTheBodyOnAnotherThread) {
  std::promise<std::thread::id> ran;
  util::spawn("test_body", [&ran] { ran.set_value(std::this_thread::get_id()); });
  auto id = ran.get_future();
  ASSERT_EQ(id.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(id.get() != std::this_thread::get_id());
}

TEST(Timers, TheDefaultDriverRunsTheBodyAfterItsDelay) {
  std::promise<void> fired;
  util::after("test_timer", milliseconds(1), [&fired] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(seconds(30)), std::future_status::ready);
}

TEST(ManualTimers, FireInDueOrderOnlyWhenTheClockPassesThem) {
  util::ManualTimers timers;
  std::vector<std::string> fired;
  util::after("late", seconds(10), [&] { fired.push_back("late"); });
  util::after("early", seconds(2), [&] { fired.push_back("early"); });
  util::after("same time, asked later", seconds(10), [&] { fired.push_back("second late"); });
  timers.advance(seconds(1));
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(timers.pending(), 3u);
  timers.advance(seconds(1));
  EXPECT_EQ(fired, (std::vector<std::string>{"early"}));
  timers.advance(seconds(60));
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late", "second late"}));
  EXPECT_EQ(timers.pending(), 0u);
  ASSERT_EQ(timers.requested().size(), 3u);
  EXPECT_EQ(timers.requested()[1], std::make_pair(std::string("early"), milliseconds(seconds(2))));
}

TEST(ManualTimers, ATimerStartedByATimerCountsFromItsOwnMoment) {
  util::ManualTimers timers;
  std::vector<std::string> fired;
  util::after("first", seconds(5), [&] {
    fired.push_back("first");
    util::after("chained", seconds(5), [&] { fired.push_back("chained"); });
  });
  timers.advance(seconds(9));
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
  timers.advance(seconds(1));
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "chained"}));
}

TEST(ManualTimers, TheRealDriverComesBackAfterwards) {
  {
    util::ManualTimers timers;
    util::after("held", seconds(1), [] {});
    EXPECT_EQ(timers.pending(), 1u);
  }
  std::promise<void> fired;
  util::after("real again", milliseconds(1), [&fired] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace velorin
