#pragma once
// A value read from the system once and kept until the system says it changed: the
// caller hands in a counter that moves on each change and the reading to make.
#include <cstdint>
#include <mutex>

namespace util {

template <typename T>
class Kept {
 public:
  // The kept value while the counter has not moved since it was read; otherwise reads it
  // again. An empty reading is never kept, so the next call tries again.
  template <typename Read>
  T get(std::uint64_t generation, Read&& read) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!kept_ || generation_ != generation) {
      value_ = read();
      generation_ = generation;
      kept_ = !value_.empty();
    }
    return value_;
  }

 private:
  std::mutex lock_;
  T value_{};
  std::uint64_t generation_ = 0;
  bool kept_ = false;
};

}  // namespace util
