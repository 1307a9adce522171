/*
 * Sends synthetic mouse and keyboard input and reports which window is in front. click, press_keys
 * and type_text build lists of INPUT records, tagged with kInputTag, and pass them to send, which
 * turns a short count into an error. type_text goes character by character, using real key presses
 * where the layout has them and Unicode events otherwise, and lets the window catch up between
 * batches. focused_program only queries and sends no input.
 */
#include "platform/input.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/win32/wide.h"

namespace platform::input {
namespace {

using std::chrono::milliseconds;

// Page Up, Page Down, End, Home, the arrows and Delete sit on the extended part of the keyboard.
bool is_extended(WORD vk) { return (vk >= 33 && vk <= 40) || vk == 46; }

// For KEYEVENTF_UNICODE events vk must be 0 and scan carries the UTF-16 unit instead of a scan
// code.
INPUT key_event(WORD vk, WORD scan, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = scan;
  input.ki.dwFlags = flags;
  input.ki.time = 0;
  input.ki.dwExtraInfo = kInputTag;
  return input;
}

// The position fields stay zero and no move flag is given, so a button event acts wherever the
// pointer already is.
INPUT mouse_event_input(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.time = 0;
  input.mi.dwExtraInfo = kInputTag;
  return input;
}

util::Status send(std::vector<INPUT>& inputs) {
  if (inputs.empty()) return {};
  // SendInput returns how many events went in; anything less than the full list counts as failure,
  // though the first ones may have taken effect.
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  // A window of higher integrity blocks the input without saying so: whatever the code,
  // the system refused it.
  if (sent != inputs.size()) {
    const DWORD code = GetLastError();
    return util::fail_call("SendInput", code, win32::error_text(code), util::ErrorKind::refused);
  }
  return {};
}

// Has the window handled what was sent before the next character goes out.
void settle(HWND window) {
  for (int i = 0; i < 3; ++i) {
    DWORD_PTR ignored = 0;
    // WM_NULL does nothing, but the call returns only once the window's thread has answered, the
    // window is found hung or 250 ms have passed. Three rounds cost at most about 750 ms, and the
    // outcome is ignored because this is only a pause.
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 250, &ignored);
  }
}

// StickyKeys off for the time of the typing, put back as it was on every path.
class StickyKeysOff {
 public:
  StickyKeysOff() {
    // Windows requires cbSize to be filled in before the structure is passed, for reading as well
    // as writing.
    saved_.cbSize = sizeof saved_;
    if (SystemParametersInfoW(SPI_GETSTICKYKEYS, sizeof saved_, &saved_, 0) && (saved_.dwFlags & SKF_STICKYKEYSON)) {
      STICKYKEYS off = saved_;
      off.dwFlags &= ~static_cast<DWORD>(SKF_STICKYKEYSON);
      // Set only if StickyKeys was on and was really switched off, so the destructor has nothing
      // to restore otherwise. The last argument 0 keeps the change out of the user's stored
      // profile.
      changed_ = SystemParametersInfoW(SPI_SETSTICKYKEYS, sizeof off, &off, 0) != 0;
    }
  }
  ~StickyKeysOff() {
    if (changed_) SystemParametersInfoW(SPI_SETSTICKYKEYS, sizeof saved_, &saved_, 0);
  }
  StickyKeysOff(const StickyKeysOff&) = delete;
  StickyKeysOff& operator=(const StickyKeysOff&) = delete;

 private:
  STICKYKEYS saved_{};
  bool changed_ = false;
};

// Tells type_text which characters Caps Lock may affect: 'a' and U+00E9 count as letters, '1' does
// not.
bool is_letter(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
  return c >= 0xAA && IsCharAlphaW(static_cast<WCHAR>(c));
}

}  // namespace

util::Status click(std::int32_t x, std::int32_t y) {
  if (!SetCursorPos(x, y)) return util::fail(win32::error_text(GetLastError()));
  // Gives the window under the pointer time to take in the move before the button goes down.
  std::this_thread::sleep_for(milliseconds(60));
  std::vector<INPUT> inputs = {mouse_event_input(MOUSEEVENTF_LEFTDOWN), mouse_event_input(MOUSEEVENTF_LEFTUP)};
  return send(inputs);
}

bool layout_has_character(char32_t character) {
  // VkKeyScanW takes a single UTF-16 unit, so a character above 0xFFFF would be cut to a different
  // one.
  if (character == 0 || character > 0xFFFF) return false;
  return VkKeyScanW(static_cast<WCHAR>(character)) != -1;
}

// Presses the keys in the order given and releases them in reverse, as a hand does with a chord.
// Control followed by the character 'A' on a US layout becomes Control, Shift, A down, then A,
// Shift, Control up.
util::Status press_keys(const std::vector<KeyPart>& parts) {
  std::vector<WORD> codes;
  for (const auto& part : parts) {
    if (part.virtual_key != 0) {
      codes.push_back(part.virtual_key);
      continue;
    }
    const SHORT scan = part.character <= 0xFFFF ? VkKeyScanW(static_cast<WCHAR>(part.character)) : -1;
    if (scan == -1) continue;  // the caller checked layout_has_character
    bool has_shift = false;
    for (const WORD c : codes) has_shift = has_shift || c == VK_SHIFT;
    // The low byte of scan is the virtual key and bit 0x100 means Shift is needed. It is added
    // only once, so a Shift already in the chord is not pressed twice.
    if ((scan & 0x100) && !has_shift) codes.push_back(VK_SHIFT);
    codes.push_back(static_cast<WORD>(scan & 0xFF));
  }
  std::vector<INPUT> inputs;
  for (const WORD vk : codes) inputs.push_back(key_event(vk, 0, is_extended(vk) ? KEYEVENTF_EXTENDEDKEY : 0));
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    inputs.push_back(key_event(*it, 0, KEYEVENTF_KEYUP | (is_extended(*it) ? KEYEVENTF_EXTENDEDKEY : 0)));
  return send(inputs);
}

util::Status type_text(std::string_view text) {
  StickyKeysOff sticky;
  HWND window = GetForegroundWindow();
  // The layout of the receiving window's thread is used, since that is the one that will turn the
  // key presses back into characters; this thread's own may differ.
  HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(window, nullptr));
  const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  const std::u16string units = util::utf8_to_utf16(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    std::vector<INPUT> batch;
    bool unicode = false;
    // Dropped so that "\r\n" gives one Enter, from the line feed.
    if (c == u'\r') continue;
    if (c == u'\t' || c == u'\n') {
      const WORD vk = c == u'\t' ? VK_TAB : VK_RETURN;
      const WORD scan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
      batch = {key_event(vk, scan, 0), key_event(vk, scan, KEYEVENTF_KEYUP)};
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      // A character outside the basic plane is sent as its two surrogates in one batch, so nothing
      // waits between the halves. U+1F600 becomes D83D and DE00, four events in all, and the extra
      // step of i skips the second half.
      unicode = true;
      for (const char16_t unit : {c, units[i + 1]}) {
        batch.push_back(key_event(0, unit, KEYEVENTF_UNICODE));
        batch.push_back(key_event(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
      }
      ++i;
    } else {
      const SHORT result = VkKeyScanExW(static_cast<WCHAR>(c), layout);
      // The result holds the key in the low byte and the modifiers in the high one: 1 Shift, 2
      // Control, 4 Alt. 'A' on a US layout gives 0x0141, key 0x41 with Shift. A state of 8 or more
      // needs a modifier not handled here, and -1 means no key; both go out as Unicode.
      const bool valid = (result & 0xFF) != 0xFF && ((result >> 8) & 0xFF) < 8 && result != -1;
      // With Caps Lock on, a key press would come out in the wrong case, so letters are sent as
      // Unicode events, which Caps Lock does not touch.
      if (valid && !(caps && is_letter(c))) {
        const WORD vk = static_cast<WORD>(result & 0xFF);
        const int state = (result >> 8) & 0xFF;
        const WORD scan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        std::vector<WORD> modifiers;
        if (state & 1) modifiers.push_back(VK_LSHIFT);
        if (state & 2) modifiers.push_back(VK_LCONTROL);
        if (state & 4) modifiers.push_back(VK_LMENU);
        for (const WORD m : modifiers)
          batch.push_back(key_event(m, static_cast<WORD>(MapVirtualKeyW(m, MAPVK_VK_TO_VSC)), 0));
        batch.push_back(key_event(vk, scan, 0));
        batch.push_back(key_event(vk, scan, KEYEVENTF_KEYUP));
        if (!modifiers.empty()) {
          // The modifiers are released in a later batch, after the window has had time to handle
          // the key, because a program that looks at the modifier state late would otherwise find
          // them up.
          if (auto status = send(batch); !status) return status;
          settle(window);
          std::this_thread::sleep_for(milliseconds(30));
          batch.clear();
          for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            batch.push_back(key_event(*it, static_cast<WORD>(MapVirtualKeyW(*it, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP));
        }
      } else {
        unicode = true;
        batch.push_back(key_event(0, c, KEYEVENTF_UNICODE));
        batch.push_back(key_event(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
      }
    }
    if (auto status = send(batch); !status) return status;
    settle(window);
    if (unicode) std::this_thread::sleep_for(milliseconds(150));
  }
  return {};
}

std::optional<FocusedProgram> focused_program() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  FocusedProgram result;
  wchar_t class_name[256] = {};
  if (GetClassNameW(window, class_name, 256) > 0) result.window_class = win32::narrow(class_name);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    wchar_t path[MAX_PATH * 4] = {};
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
      std::wstring name(path, size);
      const auto slash = name.find_last_of(L"\\/");
      if (slash != std::wstring::npos) name = name.substr(slash + 1);
      const auto dot = name.find_last_of(L'.');
      // "C:\Tools\app.v2.exe" becomes "app.v2": only the last extension goes, and a name that
      // starts with its only dot is kept whole.
      if (dot != std::wstring::npos && dot > 0) name = name.substr(0, dot);
      result.program = win32::narrow(name);
    }
    CloseHandle(process);
  }
  // A console is a console whatever started it: the classic console window, the window
  // of Windows Terminal, the pseudo-console, their hosts, and Windows PowerShell by title.
  const auto lower = [](std::string text) {
    // Only ASCII letters are changed, which is enough for the names compared below; other UTF-8
    // bytes pass untouched.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  const std::string window_class = lower(result.window_class);
  const std::string program = lower(result.program);
  wchar_t title[512] = {};
  if (GetWindowTextW(window, title, 512) > 0) result.title = win32::narrow(title);
  const std::string window_title = lower(result.title);
  result.drives_terminal = window_class == "consolewindowclass" || window_class == "cascadia_hosting_window_class" ||
                           window_class == "pseudoconsolewindow" || program == "conhost" ||
                           program == "openconsole" || program == "windowsterminal" ||
                           window_title.find("windows powershell") != std::string::npos;
  // A title alone does not identify a program, so without a program name and a window class the
  // answer is none.
  if (result.program.empty() && result.window_class.empty()) return std::nullopt;
  return result;
}

}  // namespace platform::input
