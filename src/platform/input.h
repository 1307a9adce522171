#pragma once
// Synthetic mouse and keyboard input sent to whatever window has the focus, and a look
// at which program that window belongs to. Points are physical pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::input {

// Every injected Windows event carries these four bytes ("VELO", most significant
// first) in its extra-information field, so that other software can tell it is ours.
inline constexpr std::uint32_t kInputTag = 0x56454C4Fu;

// One key of a combination: a key named by its Windows virtual-key number, or (when
// virtual_key is 0) a character looked up on the current keyboard layout.
struct KeyPart {
  std::uint16_t virtual_key = 0;
  char32_t character = 0;
};

// The input functions below fail with not_found when there is no desktop to send input
// to (no X display with XTest), and with refused when the system refused the injected
// input (Windows: a window of higher integrity); the caller says it in the user's words.

// Moves the pointer to the point, waits 60 ms, then presses and releases the left button.
util::Status click(std::int32_t x, std::int32_t y);

// Whether the current layout has a key that gives the character (on Linux every
// character can be given, through a spare key code).
bool layout_has_character(char32_t character);

// Presses the parts in order and releases them in reverse, in one batch. A character
// part adds Shift first when its key needs it and no Shift is in the list yet.
util::Status press_keys(const std::vector<KeyPart>& parts);

// Types the UTF-8 text into the focused window, character by character, waiting for the
// window to have handled each one. Carriage returns are skipped; tab and line feed press
// Tab and Enter. StickyKeys is switched off meanwhile and Caps Lock never inverts letters;
// every setting changed for the typing is put back on every path.
util::Status type_text(std::string_view text);

// The program that owns the window receiving keys now: its executable's file name without
// the extension, its window class, and whether it is a terminal by what it does, whatever
// its name (Linux: the window's process or one it started holds a pseudo-terminal
// master; Windows: a console window, a console host, or Windows PowerShell). Nothing when
// it cannot be told.
struct FocusedProgram {
  std::string program;
  std::string window_class;
  bool drives_terminal = false;
  std::string title = {};  // the window's title, for the windows that say nothing else
};
std::optional<FocusedProgram> focused_program();

}  // namespace platform::input
