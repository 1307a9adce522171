#pragma once
// Joining arguments into one Windows command line.
#include <string>
#include <vector>

namespace util {

// Each argument quoted when needed so that CommandLineToArgvW (and the C runtime)
// split the line back into exactly these arguments; empty arguments become "".
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace util
