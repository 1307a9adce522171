#pragma once

namespace velorin::lib {

// Starts the program and runs its event loop; returns the process exit code.
int run();

}  // namespace velorin::lib
