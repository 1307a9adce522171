#pragma once
// The first line a server started by a test writes to a pipe once it is ready (Xvfb its
// display number, dbus-daemon its address). Kept apart from the X headers, whose macros
// clash with the program's own names.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/wait.h"

namespace velorin::test {

// The first line written to fd, without its line end; empty when the writer closes fd
// without one or says nothing for `limit`. The latter is said on the error output, naming
// `who`, so that a slow start is not taken for a missing program. fd is made non-blocking.
inline std::string announced_line(int fd, std::chrono::milliseconds limit, const std::string& who) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string line;
  const bool came = wait_until(
      [&] {
        char c = 0;
        ssize_t n = 0;
        while ((n = read(fd, &c, 1)) == 1) {
          if (c == '\n') return true;
          line += c;
        }
        return n == 0;  // the writer closed its end: what came is all there is
      },
      limit, std::chrono::milliseconds(20));
  if (!came)
    std::fprintf(stderr, "%s did not say its line within %lld s (so far: \"%s\")\n", who.c_str(),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()), line.c_str());
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return came ? line : std::string();
}

}  // namespace velorin::test
