#pragma once
// Child processes with piped standard input, output and error. No shell is ever
// involved: the program and each argument reach the child exactly as given.
// Each child starts a group of its own (a process group on Linux, a job object on
// Windows): ending it ends whatever it started too.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

struct ChildSettings {
  // A path, or a bare name looked up on PATH by the system.
  std::filesystem::path program;
  std::vector<std::string> args;          // UTF-8, without the program name
  std::filesystem::path working_dir;      // empty: the caller's
  std::vector<std::string> remove_env;    // variables left out of the child's environment
  bool no_window = false;                 // Windows: CREATE_NO_WINDOW
};

// One read of a child's output: how many bytes came, 0 at the end of the output. Fails
// with timed_out when the deadline came first (nothing was read), else with the system's
// error (its call and code).
using ReadResult = util::Result<std::size_t>;

// The failure of a read that the deadline ended.
inline util::Error read_timed_out() { return util::fail("no output before the deadline", util::ErrorKind::timed_out); }

class Child {
 public:
  virtual ~Child() = default;
  // Writes all bytes to the child's input; the error is the system's text.
  virtual util::Result<void> write_stdin(std::string_view bytes) = 0;
  virtual void close_stdin() = 0;
  // Reads what is available (blocking until data, end or the deadline).
  virtual ReadResult read_stdout(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) = 0;
  virtual ReadResult read_stderr(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) = 0;
  // Ends the child and every process it started, at once; safe to call from another
  // thread while reads run.
  virtual void kill() = 0;
  // Waits for the end; the exit code, or -1 when it cannot be known.
  virtual int wait() = 0;
};

// The running child, or the system's description of why it did not start.
util::Result<std::unique_ptr<Child>> start_child(const ChildSettings& settings);

}  // namespace platform
