/*
 * Holds the overlay's shared counters, sent-away flag and last activity time. The counters and the
 * flag are atomics, while the time has a mutex because it is an optional value.
 */
#include "shell_bridge/state.h"

#include <atomic>
#include <mutex>

namespace velorin::shell_bridge {

namespace {

std::atomic<std::uint64_t> questions{0};
std::atomic<std::uint64_t> visibility{0};
std::atomic<bool> away{false};

std::mutex activity_lock;
std::optional<std::chrono::steady_clock::time_point> activity;

}  // namespace

std::uint64_t question_generation() { return questions.load(); }
// fetch_add returns the old value, hence the + 1.
std::uint64_t next_question_generation() { return questions.fetch_add(1) + 1; }
std::uint64_t visibility_generation() { return visibility.load(); }
std::uint64_t next_visibility_generation() { return visibility.fetch_add(1) + 1; }
bool next_visibility_generation_if(std::uint64_t expected) {
  // With the counter at 7, a call expecting 7 makes it 8 and returns true; a second call expecting
  // 7 changes nothing.
  return visibility.compare_exchange_strong(expected, expected + 1);
}
bool dismissed() { return away.load(); }
void set_dismissed(bool value) { away.store(value); }

void touch_activity() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(activity_lock);
  activity = now;
}

std::optional<std::chrono::steady_clock::time_point> last_activity() {
  std::lock_guard<std::mutex> guard(activity_lock);
  return activity;
}

}  // namespace velorin::shell_bridge
