#pragma once
// Programs that run what is typed into them as commands: terminals and shells. Keys are
// never sent to them, whoever opened them. Each system has its own list; the gate and the
// input layer use the same one.
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace velorin::desk::win::input {

// Whose desktop rules apply: the terminals, shells and run boxes differ.
enum class System { windows, linux };

// The system this program was built for.
constexpr System this_system() {
#ifdef _WIN32
  return System::windows;
#else
  return System::linux;
#endif
}

// The known names of a system's terminals, shells, consoles and console window classes,
// lower-cased.
const std::vector<std::string_view>& terminal_names(System system);

// Whether a program name (executable without extension), a desktop id or a window class
// is a terminal or a shell of the system: equal to a known name, or a known name followed
// by "-" and more.
bool is_terminal_name(std::string_view name, System system = this_system());

// Whether a window title is an interpreter's own window, which runs what is typed into it
// although it is no terminal and may say nothing of its program ("IDLE Shell 3.11.7").
// Only this title is taken as a sign: any other title of any program leaves it unsaid.
bool is_interpreter_title(std::string_view title);

// Whether the focused program is a terminal or a shell: by its executable or its class
// (a first check), or by what it is (it drives a pseudo-terminal or a console).
bool is_terminal(const platform::input::FocusedProgram& program);

}  // namespace velorin::desk::win::input
