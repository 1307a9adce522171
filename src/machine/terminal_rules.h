#pragma once
// Terminals and key combinations: where typing or keys would run a command.
#include <optional>
#include <string>
#include <string_view>

#include "agent/actions.h"
#include "desk/win/input/terminals.h"

namespace velorin::machine {

// Whether a program name is a terminal or a shell of the system, where typing runs
// commands (the same list the input layer checks the focused window against).
bool is_terminal_program(std::string_view program,
                         desk::win::input::System system = desk::win::input::this_system());
// Whether the window in front runs what is typed into it: its program is a terminal or a
// shell, or its title is an interpreter's own window that names no program (IDLE's shell
// sets no process id on its window).
bool runs_typed_text(std::string_view program, std::string_view title,
                     desk::win::input::System system = desk::win::input::this_system());
// Whether a key combination opens a command prompt or changes the system, judged by the
// keys the input layer would press.
bool is_refused_combination(std::string_view combination,
                            desk::win::input::System system = desk::win::input::this_system());
// The program an Open action starts when it names a terminal or a shell: typing and keys
// that follow it in the same answer go to that program and are judged against it.
std::optional<std::string> opened_terminal(const agent::DeskAction& action);

}  // namespace velorin::machine
