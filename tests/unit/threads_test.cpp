// Detached threads and one-shot timers, and the clock that tests move by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "util/threads.h"
#include "util/worker.h"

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

// Every pending timer used to hold a sleeping thread of its own: an outline per answer kept
// dozens alive. All of them run on one thread, never before their time, earliest due first
// (a single thread that never runs a body early fires in due order whatever the delays).
TEST(Timers, TheDefaultDriverRunsEveryTimerOnOneThreadInDueOrder) {
  using Clock = std::chrono::steady_clock;
  constexpr int kTimers = 60;
  struct Fired {
    int index;
    Clock::time_point at;
    std::thread::id thread;
  };
  std::mutex lock;
  std::vector<Fired> fired;
  // Each timer's due time lies between these two: the clock read before and after `after`.
  std::vector<Clock::time_point> earliest(kTimers), latest(kTimers);
  std::promise<void> all_fired;
  const auto record = [&](int index) {
    std::lock_guard<std::mutex> guard(lock);
    fired.push_back({index, Clock::now(), std::this_thread::get_id()});
    if (fired.size() == kTimers) all_fired.set_value();
  };
  const auto start = [&](int index, milliseconds delay, std::function<void()> body) {
    const auto before = Clock::now() + delay;
    util::after("test_many", delay, std::move(body));
    const auto after = Clock::now() + delay;
    std::lock_guard<std::mutex> guard(lock);
    earliest[static_cast<std::size_t>(index)] = before;
    latest[static_cast<std::size_t>(index)] = after;
  };
  for (int i = 0; i < kTimers - 1; ++i) {
    // Delays of 0 to 57 ms out of order; the last timer is started by the first one's body.
    start(i, milliseconds((i * 37) % 58), [&, i] {
      record(i);
      if (i == 0) start(kTimers - 1, milliseconds(5), [&] { record(kTimers - 1); });
    });
  }
  ASSERT_EQ(all_fired.get_future().wait_for(seconds(60)), std::future_status::ready);
  std::lock_guard<std::mutex> guard(lock);
  for (std::size_t i = 0; i < fired.size(); ++i) {
    const auto index = static_cast<std::size_t>(fired[i].index);
    EXPECT_GE(fired[i].at, earliest[index]) << "timer " << index << " ran early";
    EXPECT_EQ(fired[i].thread, fired[0].thread) << "timer " << index << " ran on a thread of its own";
    if (i > 0) {
      EXPECT_LE(earliest[static_cast<std::size_t>(fired[i - 1].index)], latest[index])
          << "timer " << index << " ran out of due order";
    }
  }
  EXPECT_NE(fired[0].thread, std::this_thread::get_id());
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

TEST(Worker, RunsInOrderOnOneThreadAndRefusesPastItsQueue) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<std::thread::id> first_ran;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::mutex lock;
  {
    util::Worker worker(3);
    // The first task holds the thread; three more fill the queue; the fifth is refused.
    ASSERT_TRUE(worker.post([&] {
      first_ran.set_value(std::this_thread::get_id());
      (void)released.wait_for(std::chrono::seconds(30));
    }));
    const auto worker_thread = first_ran.get_future().get();
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(worker.post([&, i] {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
    EXPECT_FALSE(worker.post([] {}));
    release.set_value();
    std::promise<void> last;
    // Room again once the queue drains.
    bool posted = false;
    while (!posted) posted = worker.post([&last] { last.set_value(); });
    EXPECT_EQ(last.get_future().wait_for(seconds(30)), std::future_status::ready);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (const auto& id : threads) EXPECT_EQ(id, worker_thread);
    EXPECT_NE(worker_thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace velorin
