#include "util/threads.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <string>
#include <system_error>
#include <thread>

#include "util/fatal.h"

namespace util {
namespace {

// The default driver: one thread for every timer of the program, started with the first.
// A thread each would leave one asleep per pending timer: an outline hidden after 6.6 s
// on every answer kept dozens alive under a quick run of questions. The bodies run one
// after another on this thread, earliest due first (by order of request at the same due).
class TimerThread {
 public:
  void add(std::chrono::milliseconds delay, std::function<void()> body) {
    std::lock_guard<std::mutex> guard(lock_);
    due_.emplace(std::chrono::steady_clock::now() + delay, std::move(body));
    if (!started_) {
      spawn("timers", [this] { run(); });
      started_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      if (due_.empty()) {
        wake_.wait(guard);
        continue;
      }
      const auto next = due_.begin();
      if (std::chrono::steady_clock::now() < next->first) {
        // A new, earlier timer wakes the wait; the loop then looks again.
        wake_.wait_until(guard, next->first);
        continue;
      }
      auto body = std::move(next->second);
      due_.erase(next);
      guard.unlock();
      // Outside the lock, so that a body may start another timer. A body that throws
      // loses only itself, not the timers after it.
      try {
        body();
      } catch (...) {
      }
      body = nullptr;  // what it holds goes outside the lock too
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool started_ = false;
};

void on_timer_thread(const char*, std::chrono::milliseconds delay, std::function<void()> body) {
  static auto* timers = new TimerThread();  // outlives every thread
  timers->add(delay, std::move(body));
}

std::mutex driver_lock;
TimerDriver& driver() {
  static auto* installed = new TimerDriver(on_timer_thread);  // outlives every thread
  return *installed;
}

}  // namespace

void spawn(const char* name, std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    fatal(std::string("failed to spawn ") + name + " thread");
  }
}

void after(const char* name, std::chrono::milliseconds delay, std::function<void()> body) {
  TimerDriver current;
  {
    std::lock_guard<std::mutex> guard(driver_lock);
    current = driver();
  }
  current(name, delay, std::move(body));
}

TimerDriver set_timer_driver(TimerDriver replacement) {
  std::lock_guard<std::mutex> guard(driver_lock);
  TimerDriver previous = std::move(driver());
  driver() = replacement ? std::move(replacement) : TimerDriver(on_timer_thread);
  return previous;
}

ManualTimers::ManualTimers() : state_(std::make_shared<State>()) {
  previous_ = set_timer_driver([state = state_](const char* name, std::chrono::milliseconds delay,
                                                std::function<void()> body) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->requested.emplace_back(name, delay);
    state->timers.push_back({state->now + delay, state->next_order++, std::move(body)});
  });
}

ManualTimers::~ManualTimers() { set_timer_driver(std::move(previous_)); }

void ManualTimers::advance(std::chrono::milliseconds by) {
  std::chrono::milliseconds target;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    target = state_->now + by;
  }
  for (;;) {
    std::function<void()> body;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      auto& timers = state_->timers;
      const auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == timers.end() || next->due > target) {
        state_->now = target;
        return;
      }
      state_->now = next->due;
      body = std::move(next->body);
      timers.erase(next);
    }
    body();  // outside the lock: a body may start another timer
  }
}

std::size_t ManualTimers::pending() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->timers.size();
}

std::vector<std::pair<std::string, std::chrono::milliseconds>> ManualTimers::requested() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->requested;
}

}  // namespace util
