#pragma once
// Running one of the voice programs to its end under a time limit: its input is
// written on one thread while its output is read on another, its error output is
// drained, and it is killed and reaped on every path.
#include <chrono>
#include <string>

#include "platform/process.h"
#include "util/result.h"

namespace velorin::voice {

struct ChildRun {
  int exit_code = -1;  // -1 when the system could not tell (killed by a signal)
  std::string output;  // standard output, whole
  bool timed_out = false;  // ran past its limit and was killed
};

// A start failure is the system's description; a child still running after `limit`
// is killed and reaped, and the run says so.
util::Result<ChildRun> run_child(const platform::ChildSettings& child_settings, std::string input, std::chrono::milliseconds limit);

}  // namespace velorin::voice
