#pragma once
// A broken internal invariant (a thread that cannot start, the desk used before it
// started): the message goes to standard error and the process ends at once.
#include <string_view>

namespace util {

[[noreturn]] void fatal(std::string_view message);

}  // namespace util
