#pragma once
// The one way the tests wait for something that happens on another thread or in
// another process: poll a condition, with a bound, and say whether it held.
#include <chrono>
#include <functional>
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

}  // namespace velorin::test
