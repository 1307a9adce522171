#pragma once
// How a module gets the services it needs from the modules above it.
//
// A module never includes a module above it (see the order in README.md). When it
// must reach one (send an event to the pages, put a line in the bubble, retitle a tray
// item…), it says so in its own header, in its own terms:
//
//   // src/foo/services.h (or in foo's main header)
//   namespace velorin::foo {
//   struct Services {
//     std::function<void(const std::string& text)> show_text;  // a line in the bubble
//   };
//   util::Wired<Services>& services();   // defined in foo's .cpp:
//   }                                    //   util::Wired<Services>& services() {
//                                        //     static auto* s = new util::Wired<Services>(defaults());
//                                        //     return *s; }
//
// and calls `services().get().show_text(...)` where it needs it. The defaults make the
// module run on its own (log the line, drop the event…), so every member is callable.
//
// lib::wire (src/lib/wiring.cpp) installs the real services of every module, once, at
// start, before any thread of the program runs: that file is the one place that knows
// who serves whom. A test installs fakes the same way (`services().install(fake)`),
// starting from `defaults()` when it only replaces some members, and calls `reset()`
// when it is done (util::Installed restores them for a scope).
#include <mutex>
#include <utility>

namespace util {

template <typename T>
class Wired {
 public:
  explicit Wired(T defaults = T{}) : defaults_(defaults), current_(std::move(defaults)) {}

  // Replaces the whole set.
  void install(T services) {
    std::lock_guard<std::mutex> guard(lock_);
    current_ = std::move(services);
  }
  // Back to the defaults.
  void reset() { install(defaults_); }

  // A copy of the installed set: callers keep it for the length of one task, so an
  // install meanwhile never changes a function under their feet.
  T get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return current_;
  }

  const T& defaults() const { return defaults_; }

 private:
  const T defaults_;
  mutable std::mutex lock_;
  T current_;
};

// Installs a set for the lifetime of the object and restores the defaults after it.
template <typename T>
class Installed {
 public:
  Installed(Wired<T>& slot, T services) : slot_(slot) { slot_.install(std::move(services)); }
  ~Installed() { slot_.reset(); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  Wired<T>& slot_;
};

}  // namespace util
