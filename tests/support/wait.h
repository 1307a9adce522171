#pragma once
// The one way the tests wait for something that happens on another thread or in
// another process: poll a condition, with a bound, and say whether it held.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velorin::test {

// Polls `condition` every `poll` until it holds or `limit` has passed, then looks once
// more (a condition that became true during the last pause still counts). The bound is
// generous on purpose: it only ends a test that would otherwise hang, it measures nothing.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  return condition();
}

// The bound of a wait the test cannot poll, such as a main loop that runs until something
// quits it: `expire` is called once, from a thread of the watchdog's own, when `limit`
// passes before the watchdog is destroyed. Destroying it ends the watch and waits for that
// thread, so an expiry never reaches a later loop of the same process.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::function<void()> expire)
      : thread_([this, limit, expire = std::move(expire)] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) expire();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members it reads exist
};

}  // namespace velorin::test
