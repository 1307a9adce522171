#pragma once
// An unbounded first-in first-out queue: any thread sends without waiting, one
// consumer receives in order.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace util {

template <typename T>
class Channel {
 public:
  void send(T value) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      items_.push_back(std::move(value));
    }
    ready_.notify_one();
  }

  // Waits for the next value.
  T receive() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [this] { return !items_.empty(); });
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

  // The next value if one is waiting.
  std::optional<T> try_receive() {
    std::lock_guard<std::mutex> guard(lock_);
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<T> items_;
};

}  // namespace util
