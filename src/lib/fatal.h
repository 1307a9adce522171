#pragma once
#include <string_view>

namespace velorin::lib {

// A broken internal invariant: the message goes to standard error and the process ends at once.
[[noreturn]] void fatal(std::string_view message);

}  // namespace velorin::lib
