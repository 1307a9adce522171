#pragma once
// lib: the whole program put together: start, setup, wiring, page commands, built-in pages.
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace velorin::lib {

// Assembles the application on the desktop framework and runs its event loop;
// returns the process exit code.
int run(int argc, char** argv);

// Runs once, on the main thread, when the loop is ready: the start sequence.
// A failure ends the process; its text says why.
util::Status setup();

// A later launch of the program handed over: "--menu" pops the menu up at the pointer;
// anything else is logged and ignored.
void on_second_instance(std::vector<std::string> args, std::string cwd);

// The desk's start, inside the setup: the small windows, the four windows styled, the ghost
// placed under the pointer and shown, the shortcuts, the desk's threads.
void spawn_desk();

}  // namespace velorin::lib
