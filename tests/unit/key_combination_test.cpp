// Key combinations as answers write them, and the programs keys are never sent to.
#include <gtest/gtest.h>

#include "desk/win/input/keys.h"
#include "desk/win/input/terminals.h"
#include "i18n/i18n.h"

namespace velorin {
namespace {

using desk::win::input::parse_combination;

// Turns each part into a pair of plain numbers, virtual key first and character second, so that
// whole combinations compare in one EXPECT_EQ. In the expected lists a named key has 0 as its
// character and a typed character has 0 as its virtual key.
std::vector<std::pair<int, int>> flat(const std::vector<platform::input::KeyPart>& parts) {
  std::vector<std::pair<int, int>> out;
  for (const auto& p : parts) out.emplace_back(p.virtual_key, static_cast<int>(p.character));
  return out;
}

TEST(KeyCombination, NamesCharactersAndFunctionKeys) {
  struct Case {
    const char* combo;
    std::vector<std::pair<int, int>> keys;
  };
  // Letter case is ignored beyond ASCII too: "ENTRÉE" gives 13. Spaces around a part are dropped,
  // and so is the empty part between the two pluses of "ctrl++s". Function keys count up from 112,
  // so "f12" is 112 + 11 = 123, and the leading zero of "f01" changes nothing. The two UTF-8 bytes
  // of "é" make one character, 0xE9.
  const std::vector<Case> cases = {
      {"ctrl+s", {{17, 0}, {0, 's'}}},
      {"CTRL + S", {{17, 0}, {0, 's'}}},
      {"ctrl++s", {{17, 0}, {0, 's'}}},
      {"control+alt+suppr", {{17, 0}, {18, 0}, {46, 0}}},
      {"ENTRÉE", {{13, 0}}},
      {"Échap", {{27, 0}}},
      {"début", {{36, 0}}},
      {"home", {{36, 0}}},
      {"f12", {{123, 0}}},
      {"f01", {{112, 0}}},
      {"shift+!", {{16, 0}, {0, '!'}}},
      {"alt+é", {{18, 0}, {0, 0xE9}}},
      {"pageup+pagedown", {{33, 0}, {34, 0}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_combination(c.combo);
    // Stops here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(parsed.ok()) << c.combo << ": " << parsed.error();
    EXPECT_EQ(flat(*parsed), c.keys) << c.combo;
  }
}

TEST(KeyCombination, UnknownPartsAreNamedInTheError) {
  // F1 and F12 are accepted above; "f0" and "f13" lie just past each end. "ctrl+Banane" shows that
  // the error quotes the part in lower case, and without the valid "ctrl" before it.
  for (const auto& [combo, part] : std::vector<std::pair<const char*, const char*>>{
           {"f13", "f13"}, {"f0", "f0"}, {"ctrl+Banane", "banane"}, {"ctrl+😀", "😀"}}) {
    const auto parsed = parse_combination(combo);
    ASSERT_FALSE(parsed.ok()) << combo;
    EXPECT_EQ(parsed.error(), std::string(i18n::pick("touche inconnue : ", "unknown key: ")) + part);
  }
  // Asked directly, since in a combination the plus would split the text into two parts. 116 is
  // the code of F5: 112 + 4.
  EXPECT_EQ(desk::win::input::named_key("f+5"), 116);
}

TEST(KeyCombination, TerminalsAndShellsAreRecognised) {
  using desk::win::input::System;
  using desk::win::input::is_terminal_name;
  // Case does not matter, and a listed name is also found inside a longer one such as
  // "org.gnome.Terminal" or "idle-python3.11".
  for (const char* name : {"xterm", "XTerm", "gnome-terminal-server", "bash", "konsole", "zsh", "pwsh-preview",
                           "ghostty", "roxterm", "mlterm", "termite", "rio", "wave", "zutty", "org.gnome.Terminal",
                           "com.mitchellh.ghostty", "kitty", "Alacritty",
                           // interpreters' windows and run boxes, by program or window class
                           "idle", "idle3", "idle-python3.11", "Idle", "xfce4-appfinder", "krunner", "org.kde.krunner",
                           "gnome-shell", "rofi", "dmenu", "ulauncher", "albert"})
    EXPECT_TRUE(is_terminal_name(name, System::linux)) << name;
  for (const char* name : {"WindowsTerminal", "pwsh-preview", "bash", "ConsoleWindowClass",
                           "CASCADIA_HOSTING_WINDOW_CLASS", "OpenConsole", "conhost", "Windows PowerShell", "cmd"})
    EXPECT_TRUE(is_terminal_name(name, System::windows)) << name;
  for (const auto system : {System::linux, System::windows}) {
    // Near misses: beginning with a listed name is not enough, so "riot" is refused although "rio"
    // is listed, and "xtermx" although "xterm" is. An empty name matches nothing.
    for (const char* name : {"bashful", "gedit", "firefox", "", "xtermx", "riot", "waves", "idleon", "albertina"})
      EXPECT_FALSE(is_terminal_name(name, system)) << name;
  }
  // Each system keeps to its own names: a Windows program called "konsole" or "zsh" is
  // no terminal there, and "cmd" is none on Linux.
  for (const char* name : {"xterm", "konsole", "gnome-terminal", "zsh", "fish", "tmux", "ghostty"})
    EXPECT_FALSE(is_terminal_name(name, System::windows)) << name;
  for (const char* name : {"cmd", "conhost", "WindowsTerminal", "ConsoleWindowClass", "regedit"})
    EXPECT_FALSE(is_terminal_name(name, System::linux)) << name;
}

// What a window is counts over what it is called.
TEST(KeyCombination, AConsoleIsATerminalWhateverItsName) {
  // Neither the program name nor the window class is on a list, so the last field,
  // drives_terminal, decides alone; clearing it below turns the answer around.
  platform::input::FocusedProgram unlisted{"quietwin", "Quietwin", true};
  EXPECT_TRUE(desk::win::input::is_terminal(unlisted));
  unlisted.drives_terminal = false;
  EXPECT_FALSE(desk::win::input::is_terminal(unlisted));
#ifndef _WIN32
  // A run box or launcher that sets no process id is known by its window class.
  for (const char* window_class : {"rofi", "dmenu", "krunner", "albert", "ulauncher", "xfce4-appfinder"}) {
    EXPECT_TRUE(desk::win::input::is_terminal(platform::input::FocusedProgram{"", window_class, false})) << window_class;
  }
#endif
}

// An interpreter's own window, known only by its title.
TEST(KeyCombination, InterpreterWindowsAreKnownByTheirTitle) {
  // Asterisks around the title, a missing version after "IDLE Shell" and a suffix such as "0a1"
  // are all accepted.
  for (const char* title : {"IDLE Shell 3.11.7", "*IDLE Shell 3.11.7*", "idle shell", "Python 3.8.10 Shell",
                            "*Python 3.9.2 Shell*", "IDLE Shell 3.13.0a1"})
    EXPECT_TRUE(desk::win::input::is_interpreter_title(title)) << title;
  // Each title lacks one thing: "IDLE" has no "Shell", "Shellfish" is a longer word, "Python
  // Shell" has no version, and "Python 3 Shell scripts" goes on after "Shell".
  for (const char* title : {"", "IDLE", "Idle Shellfish - Firefox", "Python Shell", "Python 3 Shell scripts",
                            "notes.py - /home/a/notes.py (3.11.7)", "Shell"})
    EXPECT_FALSE(desk::win::input::is_interpreter_title(title)) << title;
}

}  // namespace
}  // namespace velorin
