#include "desk/win/input/terminals.h"

#include <string>

#include "desk/win/input/keys.h"

namespace velorin::desk::win::input {

const std::vector<std::string_view>& terminal_names(System system) {
  // Windows terminals, consoles and their window classes.
  static const std::vector<std::string_view> windows = {
      "windowsterminal", "openconsole", "cmd",    "powershell", "pwsh",   "conhost", "wt",
      "mintty",          "alacritty",   "wezterm", "kitty",     "warp",   "hyper",   "tabby",
      "putty",           "bash",        "wsl",    "ubuntu",     "debian", "regedit", "powershell_ise", "terminal",
      "windows powershell", "consolewindowclass", "cascadia_hosting_window_class", "pseudoconsolewindow",
  };
  // Terminals, shells and multiplexers of Linux desktops, with the desktop ids they are
  // started by.
  static const std::vector<std::string_view> linux = {
      "terminal",       "xterm",          "uxterm",        "gnome-terminal",   "gnome-terminal-server",
      "kgx",            "gnome-console",  "ptyxis",        "konsole",          "yakuake",
      "xfce4-terminal", "lxterminal",     "mate-terminal", "qterminal",        "terminator",
      "tilix",          "guake",          "tilda",         "terminology",      "sakura",
      "foot",           "footclient",     "urxvt",         "rxvt",             "urxvtc",
      "st",             "eterm",          "cool-retro-term", "deepin-terminal", "blackbox",
      "contour",        "x-terminal-emulator", "xdg-terminal-exec", "ghostty",   "roxterm",
      "mlterm",         "termite",        "rio",           "wave",             "zutty",
      "alacritty",      "wezterm",        "kitty",         "warp",             "hyper",
      "tabby",          "putty",          "org.gnome.terminal", "org.gnome.console", "org.gnome.ptyxis",
      "org.kde.konsole", "com.mitchellh.ghostty", "org.wezfurlong.wezterm", "com.raggesilver.blackbox",
      "bash",           "sh",             "dash",          "zsh",              "fish",
      "ksh",            "mksh",           "tcsh",          "csh",              "nu",
      "xonsh",          "elvish",         "pwsh",          "tmux",             "screen",
  };
  return system == System::windows ? windows : linux;
}

bool is_terminal_name(std::string_view name, System system) {
  const std::string lowered = lower_case(name);
  for (const std::string_view known : terminal_names(system)) {
    if (lowered == known) return true;
    if (lowered.size() > known.size() && lowered.compare(0, known.size(), known) == 0 && lowered[known.size()] == '-')
      return true;
  }
  return false;
}

bool is_terminal(const platform::input::FocusedProgram& program) {
  return program.drives_terminal || is_terminal_name(program.program) || is_terminal_name(program.window_class);
}

}  // namespace velorin::desk::win::input
