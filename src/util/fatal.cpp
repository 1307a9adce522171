#include "util/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace util {

void fatal(std::string_view message) {
  // A process without a standard error stream (a Windows GUI program started from
  // the shell) simply loses the text; the exit code still says what happened.
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace util
