#include "util/threads.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "util/fatal.h"

namespace util {
namespace {

void sleep_then_run(const char* name, std::chrono::milliseconds delay, std::function<void()> body) {
  spawn(name, [delay, body = std::move(body)] {
    std::this_thread::sleep_for(delay);
    body();
  });
}

std::mutex driver_lock;
TimerDriver& driver() {
  static auto* installed = new TimerDriver(sleep_then_run);  // outlives every thread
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
  driver() = replacement ? std::move(replacement) : TimerDriver(sleep_then_run);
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
