#include "platform/input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/linux/x11_display.h"

// Xlib names its result type with a macro that would hide util::Status.
#undef Status
#include "util/utf.h"

namespace platform::input {
namespace {

using std::chrono::milliseconds;

// A private connection for one piece of input, so that its requests and the restoring
// of what it changed are never interleaved with another thread's X traffic.
// No X display, or one without the XTest extension.
util::Error no_display() {
  return util::fail_call("XOpenDisplay", 0, "pas d'affichage X avec XTest", util::ErrorKind::not_found);
}

class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (display_ != nullptr && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// The keysym that stands for a character: Latin-1 keysyms are the code points, every
// other character has the Unicode keysym range.
KeySym keysym_for(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
  return 0x01000000u | c;
}

KeySym keysym_for_virtual_key(std::uint16_t vk) {
  static const std::map<std::uint16_t, KeySym> table = {
      {17, XK_Control_L}, {16, XK_Shift_L}, {18, XK_Alt_L},     {13, XK_Return}, {9, XK_Tab},
      {27, XK_Escape},    {32, XK_space},   {8, XK_BackSpace},  {46, XK_Delete}, {38, XK_Up},
      {40, XK_Down},      {37, XK_Left},    {39, XK_Right},     {36, XK_Home},   {35, XK_End},
      {33, XK_Prior},     {34, XK_Next}};
  if (vk >= 112 && vk <= 123) return XK_F1 + (vk - 112);
  const auto found = table.find(vk);
  return found == table.end() ? NoSymbol : found->second;
}

// Everything a piece of typing changes on the server, put back when it goes out of
// scope whatever happened in between: StickyKeys, the Caps Lock lock and the spare
// key code lent to characters the layout lacks.
class KeyboardSession {
 public:
  explicit KeyboardSession(Display* display) : display_(display) {
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor);
    if (XkbDescPtr desc = XkbAllocKeyboard()) {
      if (XkbGetControls(display_, XkbAllControlsMask, desc) == Success && desc->ctrls != nullptr)
        sticky_was_on_ = (desc->ctrls->enabled_ctrls & XkbStickyKeysMask) != 0;
      XkbFreeKeyboard(desc, 0, True);
    }
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
      caps_was_locked_ = (state.locked_mods & LockMask) != 0;
      group_ = state.group;
    }
    XDisplayKeycodes(display_, &min_code_, &max_code_);
  }

  ~KeyboardSession() {
    release_spare();
    if (caps_unlocked_) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    if (sticky_off_) XkbChangeEnabledControls(display_, XkbUseCoreKbd, XkbStickyKeysMask, XkbStickyKeysMask);
    XSync(display_, False);
  }
  KeyboardSession(const KeyboardSession&) = delete;
  KeyboardSession& operator=(const KeyboardSession&) = delete;

  void prepare_for_typing() {
    if (sticky_was_on_) {
      sticky_off_ = true;
      XkbChangeEnabledControls(display_, XkbUseCoreKbd, XkbStickyKeysMask, 0);
    }
    if (caps_was_locked_) {
      caps_unlocked_ = true;
      XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    }
    XSync(display_, False);
  }

  // The key code and whether Shift is needed for a keysym on the current group's first
  // two levels; a key code of 0 when the layout has none.
  std::pair<KeyCode, bool> find(KeySym sym) const {
    for (int code = min_code_; code <= max_code_; ++code) {
      for (unsigned level = 0; level < 2; ++level) {
        if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), group_, level) == sym)
          return {static_cast<KeyCode>(code), level == 1};
      }
    }
    return {0, false};
  }

  KeyCode code_for(KeySym sym) const {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    return code;
  }

  // Lends the spare key code to a keysym the layout lacks. The previous lending is
  // taken back first, after the window had time to read the key it produced.
  KeyCode lend_spare(KeySym sym) {
    if (spare_ == 0 && !pick_spare()) return 0;
    if (lent_ == sym) return spare_;
    if (lent_ != NoSymbol) std::this_thread::sleep_for(milliseconds(150));
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(display_, spare_, 2, syms, 1);
    XSync(display_, False);
    lent_ = sym;
    return spare_;
  }

 private:
  bool pick_spare() {
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code_), max_code_ - min_code_ + 1, &per_code);
    if (map == nullptr) return false;
    for (int code = max_code_; code >= min_code_ && spare_ == 0; --code) {
      bool empty = true;
      for (int i = 0; i < per_code; ++i) empty = empty && map[(code - min_code_) * per_code + i] == NoSymbol;
      if (empty) spare_ = static_cast<KeyCode>(code);
    }
    XFree(map);
    return spare_ != 0;
  }

  void release_spare() {
    if (lent_ == NoSymbol) return;
    // The focused window reads the last lent key after we sent it: give it that time
    // before the key code goes back to producing nothing.
    std::this_thread::sleep_for(milliseconds(150));
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, spare_, 2, none, 1);
    XSync(display_, False);
    lent_ = NoSymbol;
  }

  Display* display_;
  bool sticky_was_on_ = false;
  bool sticky_off_ = false;
  bool caps_was_locked_ = false;
  bool caps_unlocked_ = false;
  unsigned group_ = 0;
  int min_code_ = 8;
  int max_code_ = 255;
  KeyCode spare_ = 0;
  KeySym lent_ = NoSymbol;
};

void tap(Display* display, KeyCode code, bool shift, KeyCode shift_code) {
  if (shift && shift_code != 0) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift && shift_code != 0) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  XSync(display, False);
}

// Reads the first 32-bit item of a window property.
std::optional<unsigned long> property_cardinal(Display* display, Window window, const char* name) {
  const auto items = x11::read_property32(display, window, name, XA_CARDINAL);
  if (items.empty()) return std::nullopt;
  return items.front();
}

// Whether the process holds the master side of a pseudo-terminal: what every terminal
// emulator does to run a shell, whatever it is called.
bool holds_pty_master(const std::string& pid) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + pid + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(it->path(), link_error);
    if (!link_error && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) return true;
  }
  return false;
}

// The parent of every process that can be read, from /proc/<pid>/stat.
std::map<std::string, std::vector<std::string>> children_by_parent() {
  std::map<std::string, std::vector<std::string>> children;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid …": the name may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, parent;
    if (rest >> state >> parent) children[parent].push_back(pid);
  }
  return children;
}

// Whether the process or one of its descendants holds a pseudo-terminal master: a terminal
// may leave the pty to a helper process (a server or a multiplexer it started).
bool drives_pseudo_terminal(unsigned long pid) {
  const std::string root = std::to_string(pid);
  if (holds_pty_master(root)) return true;
  const auto children = children_by_parent();
  std::vector<std::string> pending = {root};
  std::set<std::string> seen = {root};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    const auto found = children.find(current);
    if (found == children.end()) continue;
    for (const auto& child : found->second) {
      if (!seen.insert(child).second) continue;
      if (holds_pty_master(child)) return true;
      pending.push_back(child);
    }
  }
  return false;
}

std::optional<FocusedProgram> describe(Display* display, Window window) {
  FocusedProgram result;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) != 0) {
    if (hint.res_name != nullptr) result.window_class = hint.res_name;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  // An interpreter's window may say what it is by its title only (IDLE's shell sets no
  // process id and a class of its toolkit's).
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    result.title = util::is_valid_utf8(name) ? std::string(name) : std::string();
    XFree(name);
  }
  if (const auto pid = property_cardinal(display, window, "_NET_WM_PID")) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
    if (!error) result.program = exe.stem().string();
    result.drives_terminal = drives_pseudo_terminal(*pid);
  }
  if (result.program.empty() && result.window_class.empty()) return std::nullopt;
  return result;
}

// The client window at or below a window (a window manager's frame holds the client).
std::optional<FocusedProgram> search_down(Display* display, Window window, int depth) {
  if (auto found = describe(display, window)) return found;
  if (depth == 0) return std::nullopt;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<FocusedProgram> result;
  for (unsigned i = count; i-- > 0 && !result;) result = search_down(display, children[i], depth - 1);
  if (children != nullptr) XFree(children);
  return result;
}

}  // namespace

util::Status click(std::int32_t x, std::int32_t y) {
  Connection connection;
  Display* display = connection.get();
  if (display == nullptr) return no_display();
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  std::this_thread::sleep_for(milliseconds(60));
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  return {};
}

bool layout_has_character(char32_t character) { return character != 0 && character <= 0x10FFFF; }

util::Status press_keys(const std::vector<KeyPart>& parts) {
  if (parts.empty()) return {};
  Connection connection;
  Display* display = connection.get();
  if (display == nullptr) return no_display();
  KeyboardSession session(display);
  bool has_shift = false;
  for (const auto& part : parts) has_shift = has_shift || part.virtual_key == 16;
  std::vector<KeyCode> codes;
  for (const auto& part : parts) {
    if (part.virtual_key != 0) {
      const KeyCode code = session.code_for(keysym_for_virtual_key(part.virtual_key));
      if (code != 0) codes.push_back(code);
      continue;
    }
    const KeySym sym = keysym_for(part.character);
    auto [code, shift] = session.find(sym);
    if (code == 0) {
      code = session.lend_spare(sym);
      shift = false;
    }
    if (code == 0) continue;
    if (shift && !has_shift) {
      if (const KeyCode shift_code = session.code_for(XK_Shift_L); shift_code != 0) codes.push_back(shift_code);
      has_shift = true;
    }
    codes.push_back(code);
  }
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return {};
}

util::Status type_text(std::string_view text) {
  Connection connection;
  Display* display = connection.get();
  if (display == nullptr) return no_display();
  KeyboardSession session(display);
  session.prepare_for_typing();
  const KeyCode shift_code = session.code_for(XK_Shift_L);
  const std::u16string units = util::utf8_to_utf16(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (c == U'\r') continue;
    if (c == U'\n' || c == U'\t') {
      const KeyCode code = session.code_for(c == U'\n' ? XK_Return : XK_Tab);
      if (code != 0) tap(display, code, false, 0);
      continue;
    }
    const KeySym sym = keysym_for(c);
    auto [code, shift] = session.find(sym);
    if (code == 0) {
      code = session.lend_spare(sym);
      shift = false;
    }
    if (code != 0) tap(display, code, shift, shift_code);
  }
  return {};
}

std::optional<FocusedProgram> focused_program() {
  Connection connection;
  Display* display = connection.get();
  if (display == nullptr) return std::nullopt;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  if (focus == None || focus == PointerRoot || focus == root) {
    // Keys go to the window under the pointer.
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
      return std::nullopt;
    focus = child;
  }
  // Up from the focus window to the top-level client, then down through a frame.
  for (Window w = focus; w != None && w != root;) {
    if (auto found = describe(display, w)) return found;
    Window r = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, w, &r, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) return search_down(display, w, 3);
    w = parent;
  }
  return std::nullopt;
}

}  // namespace platform::input
