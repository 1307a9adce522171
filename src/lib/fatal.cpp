/*
 * Ends the process with code 101, running no destructors or atexit handlers.
 */
#include "lib/fatal.h"

#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace velorin::lib {

void fatal(std::string_view message) {
  platform::write_stderr(std::string(message) + "\n");
  std::_Exit(101);
}

}  // namespace velorin::lib
