/*
 * Feeds a child process, collects its output and reports how it ended. The caller reads standard
 * output while one thread writes the input and another empties the error output, so no full pipe
 * leaves parent and child waiting on each other. Both readers share one deadline, and the one that
 * runs past it kills the child.
 */
#include "voice/child_run.h"

#include <memory>
#include <thread>

namespace velorin::voice {

util::Result<ChildRun> run_child(const platform::ChildSettings& child_settings, std::string input, std::chrono::milliseconds limit) {
  auto started = platform::start_child(child_settings);
  if (!started) return std::move(started).failure();
  std::shared_ptr<platform::Child> child = std::move(started).value();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Both helpers end when the child's pipes close, which its death guarantees.
  std::thread writer([child, text = std::move(input)] {
    if (!text.empty()) (void)child->write_stdin(text);
    child->close_stdin();
  });
  bool drain_late = false;
  std::thread drain([child, deadline, &drain_late] {
    char buffer[4096];
    for (;;) {
      const auto r = child->read_stderr(buffer, sizeof buffer, deadline);
      if (r.ok() && *r > 0) continue;
      // A child that keeps its error output open past the limit is still running.
      drain_late = r.failed_with(util::ErrorKind::timed_out);
      if (drain_late) child->kill();
      return;
    }
  });
  ChildRun run;
  bool late = false;
  char buffer[16384];
  for (;;) {
    const auto r = child->read_stdout(buffer, sizeof buffer, deadline);
    if (r.ok() && *r > 0) {
      run.output.append(buffer, *r);
      continue;
    }
    late = r.failed_with(util::ErrorKind::timed_out);
    // Any other read failure kills the child too, so that the joins below can finish.
    if (!r.ok() && !late) child->kill();
    break;
  }
  if (late) child->kill();
  drain.join();
  writer.join();
  run.exit_code = child->wait();
  // drain_late is read only after the join, so it needs no lock.
  run.timed_out = late || drain_late;
  return run;
}

}  // namespace velorin::voice
