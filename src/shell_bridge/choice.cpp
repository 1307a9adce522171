#include "shell_bridge/choice.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velorin::shell_bridge {
namespace {

// One question's one-shot channel: a value, or closed when the slot let it go.
struct OneShot {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<Choice> value;
  bool closed = false;
};

std::mutex slot_lock;
std::shared_ptr<OneShot> slot;

void finish(const std::shared_ptr<OneShot>& shot, std::optional<Choice> value) {
  {
    std::lock_guard<std::mutex> guard(shot->lock);
    if (value) shot->value = value;
    shot->closed = true;
  }
  shot->changed.notify_all();
}

}  // namespace

Choice await_choice(std::chrono::milliseconds limit) {
  auto shot = std::make_shared<OneShot>();
  std::shared_ptr<OneShot> older;
  {
    std::lock_guard<std::mutex> guard(slot_lock);
    older = std::exchange(slot, shot);
  }
  if (older) finish(older, std::nullopt);  // the older question is replaced: No
  {
    std::unique_lock<std::mutex> guard(shot->lock);
    shot->changed.wait_for(guard, limit, [&] { return shot->closed; });
  }
  {
    // A question that timed out leaves the slot: a late button press answers nobody.
    std::lock_guard<std::mutex> guard(slot_lock);
    if (slot == shot) slot.reset();
  }
  std::lock_guard<std::mutex> guard(shot->lock);
  return shot->value.value_or(Choice::no);
}

bool choice_pending() {
  std::lock_guard<std::mutex> guard(slot_lock);
  return slot != nullptr;
}

bool answer_choice(Choice choice) {
  std::shared_ptr<OneShot> waiting;
  {
    std::lock_guard<std::mutex> guard(slot_lock);
    waiting = std::exchange(slot, nullptr);
  }
  if (!waiting) return false;
  finish(waiting, choice);
  return true;
}

std::string bar_label(const machine::Confirm& confirm) {
  if (!confirm.always) return confirm.yes;
  return confirm.yes + "\t" + *confirm.always;
}

}  // namespace velorin::shell_bridge
