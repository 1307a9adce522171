#include "desk/win/input/terminals.h"

#include <array>
#include <string>

#include "desk/win/input/keys.h"

namespace velorin::desk::win::input {
namespace {

// Windows terminals and consoles first, then the terminals and shells of Linux desktops.
constexpr std::array<std::string_view, 55> kTerminals = {
    "windowsterminal", "openconsole",  "cmd",           "powershell",  "pwsh",          "conhost",
    "wt",              "mintty",       "alacritty",     "wezterm",     "kitty",         "warp",
    "hyper",           "tabby",        "putty",         "bash",        "wsl",           "ubuntu",
    "debian",          "regedit",      "consolewindowclass", "cascadia_hosting_window_class",
    "xterm",           "uxterm",       "gnome-terminal", "gnome-terminal-server", "konsole",
    "xfce4-terminal",  "lxterminal",   "mate-terminal", "terminator",  "tilix",         "urxvt",
    "rxvt",            "st",           "sakura",        "qterminal",   "foot",          "terminology",
    "guake",           "tilda",        "yakuake",       "cool-retro-term", "eterm",     "kgx",
    "ptyxis",          "blackbox",     "sh",            "dash",        "zsh",           "fish",
    "ksh",             "tcsh",         "csh",           "xonsh",
};

}  // namespace

bool is_terminal_name(std::string_view name) {
  const std::string lowered = lower_case(name);
  for (const std::string_view known : kTerminals) {
    if (lowered == known) return true;
    if (lowered.size() > known.size() && lowered.compare(0, known.size(), known) == 0 && lowered[known.size()] == '-')
      return true;
  }
  return false;
}

bool is_terminal(const platform::input::FocusedProgram& program) {
  return is_terminal_name(program.program) || is_terminal_name(program.window_class);
}

}  // namespace velorin::desk::win::input
