#pragma once
// Programs that run what is typed into them as commands: terminals and shells. Keys are
// never sent to them, whoever opened them.
#include <string_view>

#include "platform/input.h"

namespace velorin::desk::win::input {

// Whether a program name (executable without extension) or window class is a terminal
// or a shell: equal to a known name, or a known name followed by "-" and more.
bool is_terminal_name(std::string_view name);

// Whether the focused program is a terminal or a shell, by its executable or its class.
bool is_terminal(const platform::input::FocusedProgram& program);

}  // namespace velorin::desk::win::input
