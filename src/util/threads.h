#pragma once
// Threads that run on their own and timers that fire once, in one place.
//
// Everything the program starts and never joins goes through `spawn`: a thread that
// cannot start is a broken invariant and ends the process with
// "failed to spawn <name> thread". Everything that must happen "later" (hide the
// outline after 6.6 s, show the ghost again after 30 minutes, drop a pending sign-in
// after 10 minutes) goes through `after`, so that tests can replace the waiting with a
// clock they move themselves (`ManualTimers`) instead of sleeping.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace util {

// Runs the body on a new detached thread; ends the process when none can start.
void spawn(const char* name, std::function<void()> body);

// Runs the body once, after the delay, on the one thread all timers share: bodies are
// short and never wait for another timer. The body decides itself whether it still has
// something to do (generation counters).
void after(const char* name, std::chrono::milliseconds delay, std::function<void()> body);

// How `after` waits. The default is the shared timer thread; a test installs its own.
using TimerDriver = std::function<void(const char* name, std::chrono::milliseconds delay, std::function<void()> body)>;
// Installs a driver (an empty one restores the default); returns the previous one.
TimerDriver set_timer_driver(TimerDriver driver);

// A clock for tests: timers wait until `advance` moves past their due time, and then
// run on the thread that calls `advance`. Installed for its lifetime.
class ManualTimers {
 public:
  ManualTimers();
  ~ManualTimers();
  ManualTimers(const ManualTimers&) = delete;
  ManualTimers& operator=(const ManualTimers&) = delete;

  // Moves the clock on and runs every timer that has come due, in due order.
  void advance(std::chrono::milliseconds by);
  // Timers not yet run.
  std::size_t pending() const;
  // The delays asked for so far, in order (names and delays of every `after`).
  std::vector<std::pair<std::string, std::chrono::milliseconds>> requested() const;

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::uint64_t order;
    std::function<void()> body;
  };
  struct State {
    std::mutex lock;
    std::chrono::milliseconds now{0};
    std::uint64_t next_order = 0;
    std::vector<Timer> timers;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> requested;
  };
  std::shared_ptr<State> state_;
  TimerDriver previous_;
};

}  // namespace util
