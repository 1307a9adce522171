#pragma once
// One thread that runs tasks in order from a queue of bounded length: a flood of
// requests costs at most one thread and `capacity` waiting tasks, never a thread each.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace util {

class Worker {
 public:
  explicit Worker(std::size_t capacity);
  // Lets the task under way finish, drops the others, and joins the thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues the task. False when the queue is full or the thread cannot start (the
  // caller answers "busy"): nothing is thrown, whatever the system refuses.
  bool post(std::function<void()> task);

 private:
  void run();

  const std::size_t capacity_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace util
