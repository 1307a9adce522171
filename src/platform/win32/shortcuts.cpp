// Global shortcuts on Windows: RegisterHotKey on a message-only window of the main
// thread. The system reports presses only (MOD_NOREPEAT: a held key does not repeat);
// the program acts on presses alone, so no release is synthesised.
#include "platform/shortcuts.h"

#include <windows.h>

#include <map>

#include "platform/win32/wide.h"

namespace platform::shortcuts {
namespace {

constexpr wchar_t kWindowClass[] = L"Velorin.Shortcuts";

// The map is allocated once and never freed, so it stays valid while other statics are destroyed
// at exit.
std::map<int, Handler>& handlers() {  // main thread only
  static auto* map = new std::map<int, Handler>();
  return *map;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_HOTKEY) {
    // wparam carries the id given to RegisterHotKey, which is also the key of the map. A handler
    // may register another shortcut while it runs, because inserting into a std::map leaves
    // existing entries in place.
    const auto it = handlers().find(static_cast<int>(wparam));
    if (it != handlers().end()) it->second(State::Pressed);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The window is made on first use and then shared by all shortcuts. After a failure it stays null,
// so the next registration tries again.
util::Result<HWND> hotkey_window() {
  static HWND window = nullptr;
  if (window != nullptr) return window;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  // A class left by an earlier attempt whose window could not be created is usable as it is.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    const DWORD code = GetLastError();
    return util::fail_call("RegisterClassEx", code, "fenêtre des raccourcis : " + win32::error_text(code));
  }
  window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  if (window == nullptr) {
    const DWORD code = GetLastError();
    return util::fail_call("CreateWindowEx", code, "fenêtre des raccourcis : " + win32::error_text(code));
  }
  return window;
}

}  // namespace

// Must run on the thread that owns the window, since RegisterHotKey refuses a window of another
// thread. That thread also has to dispatch messages for the handler to be called.
util::Result<void> register_shortcut(const std::string& text, Handler handler) {
  const auto parsed = parse(text);
  if (!parsed) return util::fail("raccourci illisible : " + text, util::ErrorKind::malformed);
  const HWND window = TRY(hotkey_window());
  UINT modifiers = MOD_NOREPEAT;
  if (parsed->super) modifiers |= MOD_WIN;
  if (parsed->alt) modifiers |= MOD_ALT;
  if (parsed->control) modifiers |= MOD_CONTROL;
  if (parsed->shift) modifiers |= MOD_SHIFT;
  // For letters and digits the virtual-key code equals the ASCII code of the capital or digit: 'K'
  // is 0x4B in both.
  const UINT key = parsed->key == "Space" ? VK_SPACE : static_cast<UINT>(parsed->key[0]);  // 'A'-'Z', '0'-'9'
  static int next_id = 1;
  // A failed registration uses up its number too, so an id is not given out twice.
  const int id = next_id++;
  if (!RegisterHotKey(window, id, modifiers, key)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HOTKEY_ALREADY_REGISTERED)
      return util::fail_call("RegisterHotKey", code, "combinaison déjà prise par un autre programme",
                             util::ErrorKind::refused);
    return util::fail_call("RegisterHotKey", code, "RegisterHotKey : " + win32::error_text(code));
  }
  // Stored only once the system has accepted the combination, so a refused one leaves no entry. A
  // press in between is not lost: WM_HOTKEY is posted and waits for the message loop.
  handlers()[id] = std::move(handler);
  return {};
}

}  // namespace platform::shortcuts
