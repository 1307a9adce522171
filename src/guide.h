#pragma once
// Guide mode: after an answer, the ghost keeps an eye on the screen. It looks every few
// seconds, notices a change by the size of the screenshot file, waits for the screen to
// settle, then asks the brain for the next step of the task and shows it.
#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "brain/ask.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::guide {

// One screenshot as the watcher sees it.
struct Look {
  std::filesystem::path jpeg;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The caller's own record of the capture (monitor, scale), handed back when showing.
  std::any capture;
};

// What the watcher needs from the rest of the program, installed by lib::wire. The
// defaults let the watcher run on its own: guide mode off, a counter of its own for the
// generation, no screenshot, steps written to the log.
struct WatchServices {
  // Every member has a default, so `WatchServices{}` watches on its own: no guide switch,
  // a question counter of its own, no screenshot, steps in the log, the real brain.
  std::function<bool()> guide_on = [] { return false; };                  // the tray's guide switch
  std::function<std::uint64_t()> generation = default_generation;          // the question generation now
  std::function<std::uint64_t()> bump_generation = default_bump_generation;  // adds one to it and returns the new value
  std::function<util::Result<Look>()> capture = default_capture;          // takes a screenshot
  // Whether the screen shows a password: such a screenshot never leaves the machine.
  // default: the snapshot of the window in front and its title (no program name)
  std::function<bool(const Look&)> password_screen = default_password_screen;
  // Shows the step in the bubble and outlines what it points at (default: the log).
  std::function<void(const brain::PointedAnswer& answer, const Look& look)> show = default_show;

  // default: the file's byte size, 0 when it cannot be read
  std::function<std::uint64_t(const std::filesystem::path&)> file_size = default_file_size;
  // default: brain::current_conversation / brain::ask / brain::record_exchange / brain::brain_name
  std::function<std::pair<std::uint64_t, std::string>(const std::string& question)> conversation =
      default_conversation;
  std::function<util::Result<std::string>(const std::string& question, const Look& look,
                                          const std::pair<std::uint64_t, std::string>& conversation)>
      ask = default_ask;
  std::function<void(std::uint64_t id, const std::string& question, const std::string& answer)> record =
      default_record;
  std::function<std::string()> brain_name = default_brain_name;
  // default: the monotonic clock, a plain sleep and a thread of its own
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep = default_sleep;
  std::function<void(std::function<void()>)> spawn = default_spawn;

  static std::uint64_t default_generation();
  static std::uint64_t default_bump_generation();
  static util::Result<Look> default_capture();
  static bool default_password_screen(const Look& look);
  static void default_show(const brain::PointedAnswer& answer, const Look& look);
  static std::uint64_t default_file_size(const std::filesystem::path& file);
  static std::pair<std::uint64_t, std::string> default_conversation(const std::string& question);
  static util::Result<std::string> default_ask(const std::string& question, const Look& look,
                                               const std::pair<std::uint64_t, std::string>& conversation);
  static void default_record(std::uint64_t id, const std::string& question, const std::string& answer);
  static std::string default_brain_name();
  static void default_sleep(std::chrono::milliseconds duration);
  static void default_spawn(std::function<void()> body);
};

// The question put to the brain for each step (always French, the model answers in the
// user's language), and the conversation entry that names a step.
extern const char* const kGuideQuestion;
extern const char* const kStepQuestion;

util::Wired<WatchServices>& services();

// When guide mode is on: takes a new question generation and starts a watcher for it on a
// thread of its own (an older watcher stops at its next check). Returns at once.
void start_watch();

// The watcher's body: runs until guide mode is switched off, the generation moves on, the
// brain says the task is over, a screenshot fails, or 300 s pass without a change.
void watch_loop(const WatchServices& services, std::uint64_t generation);

}  // namespace velorin::guide
