/*
 * Runs posted tasks one by one on a thread that the first accepted post starts. post and run share
 * the queue and the stopping flag under lock_, and ready_ wakes run for either. The destructor
 * sets the flag before notifying, so run leaves its wait and can be joined.
 */
#include "util/worker.h"

#include <exception>
#include <utility>

namespace util {

Worker::Worker(std::size_t capacity) : capacity_(capacity) {}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    tasks_.clear();
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Worker::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ || tasks_.size() >= capacity_) return false;
    if (!thread_.joinable()) {
      // Started with the first task; a refusal leaves the worker able to try again.
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::exception&) {
        return false;
      }
    }
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void Worker::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      ready_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called without the lock, so a task may itself post; an exception leaving it would end the
    // process.
    task();
  }
}

}  // namespace util
