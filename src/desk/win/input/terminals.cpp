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
      // Interpreters' own windows and the desktops' run boxes: what is typed there runs
      // with no terminal in between (IDLE's shell, Alt+F2's dialog, the launchers).
      "idle",           "idle3",          "xfce4-appfinder", "krunner",         "org.kde.krunner",
      "gnome-shell",    "rofi",           "dmenu",         "ulauncher",        "albert",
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

bool is_interpreter_title(std::string_view title) {
  // IDLE marks an unsaved window with '*' on both sides of its title.
  std::string text = lower_case(title);
  const auto edge = [](char c) { return c == '*' || c == ' ' || c == '\t'; };
  while (!text.empty() && edge(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && edge(text[start])) ++start;
  const std::string_view t = std::string_view(text).substr(start);
  // "3.11.7", "3.13.0a1", "3.12.0rc2+".
  const auto is_version = [](std::string_view v) {
    return !v.empty() && v[0] >= '0' && v[0] <= '9' &&
           v.find_first_not_of("0123456789.abcdefghijklmnopqrstuvwxyz+") == std::string_view::npos;
  };
  // "IDLE Shell 3.11.7"; before Python 3.10, "Python 3.8.10 Shell".
  if (t == "idle shell") return true;
  if (t.starts_with("idle shell ")) return is_version(t.substr(11));
  if (t.starts_with("python ") && t.ends_with(" shell") && t.size() > 13) return is_version(t.substr(7, t.size() - 13));
  return false;
}

bool is_terminal(const platform::input::FocusedProgram& program) {
  return program.drives_terminal || is_terminal_name(program.program) || is_terminal_name(program.window_class) ||
         is_interpreter_title(program.title);
}

}  // namespace velorin::desk::win::input
