#include "shell_bridge/state.h"

#include <mutex>

namespace velorin::shell_bridge {

std::atomic<std::uint64_t> question_generation{0};
std::atomic<std::uint64_t> visibility_generation{0};
std::atomic<bool> dismissed{false};

namespace {

std::mutex activity_lock;
std::optional<std::chrono::steady_clock::time_point> activity;

}  // namespace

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
