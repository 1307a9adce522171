// Input for real under a virtual display: typing into a small window of the test (accents,
// a character the layout lacks, Caps Lock and StickyKeys on), a key combination, a click
// at a screenshot point on a scaled monitor, and no keys at all for a terminal.
#include <gtest/gtest.h>

#include "desk/win/input/callbacks.h"
#include "desk/win/input/terminals.h"
#include "i18n/i18n.h"
#include "platform/input.h"
#include "util/utf.h"

#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "support/wait.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


namespace velorin {
namespace {

using namespace std::chrono_literals;

std::string utf8_of(char32_t c) {
  std::u16string units;
  if (c >= 0x10000) {
    units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    units.push_back(static_cast<char16_t>(c));
  }
  return util::utf16_to_utf8(units);
}

// A window of the test that writes down what it receives: the characters typed, the key
// presses with Control held, and the button presses.
class TestWindow {
 public:
  TestWindow(int x, int y, int width, int height) : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, 0, 0xffffff);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display_, window_, CWOverrideRedirect, &attributes);
    XSelectInput(display_, window_, KeyPressMask | ButtonPressMask | StructureNotifyMask | ExposureMask);
    XClassHint hint{const_cast<char*>("velorin-test-window"), const_cast<char*>("VelorinTest")};
    XSetClassHint(display_, window_, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(display_, window_);
    XSync(display_, False);
    for (XEvent event; XWindowEvent(display_, window_, StructureNotifyMask | ExposureMask, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    reader_ = std::thread([this] { read(); });
  }
  ~TestWindow() {
    stop_ = true;
    XEvent wake{};
    wake.type = ClientMessage;
    wake.xclient.window = window_;
    wake.xclient.format = 32;
    Display* other = XOpenDisplay(nullptr);
    XSendEvent(other, window_, False, 0, &wake);
    XFlush(other);
    XCloseDisplay(other);
    reader_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // Makes the window look like another program's: its class and title, and no process id
  // (as IDLE's shell or dmenu set none).
  void look_like(const char* name, const char* window_class, const char* title) {
    XClassHint hint{const_cast<char*>(name), const_cast<char*>(window_class)};
    XSetClassHint(display_, window_, &hint);
    XStoreName(display_, window_, title);
    XDeleteProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False));
    XSync(display_, False);
  }

  // Waits until the text has as many bytes as wanted (or a time limit, for a failure).
  std::string wait_text(const std::string& wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return text_.size() >= wanted.size(); });
    return text_;
  }
  std::string wait_event(const std::string& wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return events_.find(wanted) != std::string::npos; });
    return events_;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  std::string events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void read() {
    while (!stop_) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (event.type == KeyPress) {
        char buffer[16];
        KeySym sym = NoSymbol;
        XLookupString(&event.xkey, buffer, sizeof buffer, &sym, nullptr);
        if (event.xkey.state & ControlMask) {
          events_ += "C-" + std::string(XKeysymToString(sym) ? XKeysymToString(sym) : "?") + " ";
        } else if (sym == XK_Return) {
          text_ += "\n";
        } else if (sym == XK_Tab) {
          text_ += "\t";
        } else if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
          text_ += utf8_of(static_cast<char32_t>(sym));
        } else if ((sym & 0xff000000) == 0x01000000) {
          text_ += utf8_of(static_cast<char32_t>(sym & 0x00ffffff));
        }
      } else if (event.type == ButtonPress) {
        events_ += "click " + std::to_string(event.xbutton.x_root) + "," + std::to_string(event.xbutton.y_root) + " ";
      }
      changed_.notify_all();
    }
  }

  Display* display_;
  Window window_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::string events_;
};

bool caps_locked(Display* display) {
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  return (state.locked_mods & LockMask) != 0;
}

bool sticky_on(Display* display) {
  XkbDescPtr desc = XkbAllocKeyboard();
  const bool on = XkbGetControls(display, XkbAllControlsMask, desc) == Success && desc->ctrls != nullptr &&
                  (desc->ctrls->enabled_ctrls & XkbStickyKeysMask);
  XkbFreeKeyboard(desc, 0, True);
  return on;
}

class InputLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_.name().empty()) GTEST_SKIP() << "no Xvfb";
    control_ = XOpenDisplay(nullptr);
    ASSERT_NE(control_, nullptr);
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(control_, &opcode, &event, &error, &major, &minor));
  }
  void TearDown() override {
    if (control_ != nullptr) XCloseDisplay(control_);
  }

  // Waits for the top-level window of that class to show and puts the focus on it, as a
  // user clicking into it would; 0 when it never came.
  Window focus_window_of_class(const std::string& window_class) {
    Window found = 0;
    const auto look = [&] {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      XQueryTree(control_, DefaultRootWindow(control_), &root, &parent, &children, &count);
      for (unsigned c = 0; c < count; ++c) {
        XClassHint hint{};
        if (XGetClassHint(control_, children[c], &hint)) {
          if (hint.res_class != nullptr && window_class == hint.res_class) found = children[c];
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (children != nullptr) XFree(children);
      return found != 0;
    };
    if (!test::wait_until(look, 60s, 25ms)) {
      ADD_FAILURE() << "no window of class " << window_class << " ever showed";
      return 0;
    }
    const auto viewable = [&] {
      XWindowAttributes attributes{};
      return XGetWindowAttributes(control_, found, &attributes) && attributes.map_state == IsViewable;
    };
    if (!test::wait_until(viewable, 60s, 25ms)) {
      ADD_FAILURE() << "the window of class " << window_class << " was never viewable";
      return 0;
    }
    XSetInputFocus(control_, found, RevertToParent, CurrentTime);
    XSync(control_, False);
    return found;
  }

  test::VirtualDisplay display_;
  Display* control_ = nullptr;
};

TEST_F(InputLinux, TypesAccentsMissingCharactersWithCapsLockAndStickyKeysOn) {
  TestWindow window(100, 100, 300, 200);
  // Caps Lock locked and StickyKeys on, as a user may have them.
  test::chord(control_, {XK_Caps_Lock});
  XkbChangeEnabledControls(control_, XkbUseCoreKbd, XkbStickyKeysMask, XkbStickyKeysMask);
  XSync(control_, False);
  ASSERT_TRUE(caps_locked(control_));
  ASSERT_TRUE(sticky_on(control_));

  const std::string typed = "Ab é€ł!\r\n2";
  const auto status = desk::win::input::type_text(typed);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(window.wait_text("Ab é€ł!\n2"), "Ab é€ł!\n2");

  // Everything the typing changed is back: Caps Lock, StickyKeys, and the lent key code.
  EXPECT_TRUE(caps_locked(control_));
  EXPECT_TRUE(sticky_on(control_));
  int min_code = 0, max_code = 0, per = 0;
  XDisplayKeycodes(control_, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(control_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  for (int i = 0; i < (max_code - min_code + 1) * per; ++i) {
    EXPECT_NE(map[i], static_cast<KeySym>(0x010020ac)) << "the euro sign is still mapped";
    EXPECT_NE(map[i], static_cast<KeySym>(0xe9)) << "é is still mapped";
  }
  XFree(map);
}

TEST_F(InputLinux, PressesAKeyCombination) {
  TestWindow window(100, 100, 300, 200);
  const auto status = desk::win::input::press_keys("CTRL + S");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(window.wait_event("C-s").find("C-s"), std::string::npos);
}

TEST_F(InputLinux, ClicksAScreenshotPointOnAScaledMonitor) {
  // One monitor of 1920 x 1080 pixels, 339 mm wide: 144 dpi, scale 1.5, 1280 x 720 desk units.
  XRRScreenResources* resources = XRRGetScreenResources(control_, DefaultRootWindow(control_));
  ASSERT_NE(resources, nullptr);
  ASSERT_GT(resources->noutput, 0);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(control_, 1);
  monitor->name = XInternAtom(control_, "VELORIN-TEST", False);
  monitor->primary = True;
  monitor->x = 0;
  monitor->y = 0;
  monitor->width = 1920;
  monitor->height = 1080;
  monitor->mwidth = 339;
  monitor->mheight = 191;
  monitor->outputs[0] = resources->outputs[0];
  XRRSetMonitor(control_, DefaultRootWindow(control_), monitor);
  XSync(control_, False);
  XRRFreeMonitors(monitor);
  XRRFreeScreenResources(resources);

  TestWindow window(600, 300, 200, 100);
  // The screenshot of that monitor is 640 x 360; the window's middle (700, 350) is at
  // desk (466.7, 233.3), image point (233.3, 116.7).
  const desk::win::input::CaptureFrame frame{0, 0, 1280, 720, 640, 360};
  const desk::win::input::ScreenRect own{600, 300, 800, 400};
  const auto refused = desk::win::input::click_at(frame, 233.3, 116.7, [&] { return std::vector{own}; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), i18n::pick("clic impossible : je ne clique jamais sur mes propres boutons",
                                        "couldn't click: I never click my own buttons"));
  const auto status = desk::win::input::click_at(frame, 233.3, 116.7, {});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(window.wait_event("click").find("click 701,350"), std::string::npos) << window.events();
  EXPECT_EQ(window.events().find("click"), window.events().rfind("click"));  // the refused click sent nothing

  EXPECT_EQ(desk::win::input::click_at(std::nullopt, 1, 1, {}).error(),
            i18n::pick("pas de capture : je ne sais pas où cliquer", "no screenshot: I don't know where to click"));
}

// Windows that run what is typed with no terminal and no process id: IDLE's shell (known by
// its title only) and the run boxes (known by their class).
TEST_F(InputLinux, InterpreterWindowsAndRunBoxesGetNoKeys) {
  struct Look {
    const char* name;
    const char* window_class;
    const char* title;
  };
  for (const Look& look : {Look{"!listedtoplevel", "Toplevel", "IDLE Shell 3.11.7"},
                           Look{"!listedtoplevel", "Toplevel", "*Python 3.8.10 Shell*"}, Look{"rofi", "Rofi", "rofi"},
                           Look{"dmenu", "dmenu", ""}, Look{"krunner", "krunner", "KRunner"}}) {
    TestWindow window(100, 100, 300, 200);
    window.look_like(look.name, look.window_class, look.title);
    const auto focused = platform::input::focused_program();
    ASSERT_TRUE(focused.has_value()) << look.title;
    EXPECT_TRUE(focused->program.empty()) << look.title;
    const auto typed = desk::win::input::type_text("__import__('os').system('id')\n");
    ASSERT_FALSE(typed.ok()) << look.title;
    EXPECT_NE(typed.error().find(i18n::pick("terminal", "terminal")), std::string::npos) << typed.error();
    EXPECT_FALSE(desk::win::input::press_keys("enter").ok()) << look.title;
  }
  // The same window under another title takes the text.
  TestWindow window(100, 100, 300, 200);
  window.look_like("!listedtoplevel", "Toplevel", "notes.py - /home/ana/notes.py (3.11.7)");
  ASSERT_TRUE(desk::win::input::type_text("ok").ok());
  EXPECT_EQ(window.wait_text("ok"), "ok");
}

TEST_F(InputLinux, ATerminalOpenedEarlierGetsNoKeys) {
  const std::string log = (std::filesystem::temp_directory_path() / ("velorin-xterm-" + std::to_string(getpid()))).string();
  // The terminal would write what it runs to a file: nothing must arrive there.
  const pid_t xterm = test::spawn_quiet({"xterm", "-geometry", "80x24+0+0", "-e", "sh", "-c",
                                         "while read l; do echo \"$l\" >> " + log + "; done"});
  if (xterm < 0) GTEST_SKIP() << "no xterm";
  // Wait for its window, put the focus on it, as an earlier [OUVRIR:xterm] would have.
  ASSERT_NE(focus_window_of_class("XTerm"), 0u);

  const auto focused = platform::input::focused_program();
  ASSERT_TRUE(focused.has_value());
  EXPECT_EQ(focused->program, "xterm");
  const auto typed = desk::win::input::type_text("ls");
  ASSERT_FALSE(typed.ok());
  EXPECT_NE(typed.error().find(i18n::pick("terminal", "terminal")), std::string::npos);
  EXPECT_FALSE(desk::win::input::press_keys("enter").ok());
  kill(xterm, SIGKILL);
  waitpid(xterm, nullptr, 0);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// A window whose process (or a child of it) holds a pseudo-terminal master is a terminal,
// whatever it is called: first a child of the test's own window, then a real terminal
// program copied under a name and class no list knows.
TEST_F(InputLinux, AnUnlistedProgramDrivingAPseudoTerminalGetsNoKeys) {
  const std::string refusal = i18n::pick("je n'envoie pas de touches à un terminal", "I don't send keys to a terminal");
  {
    TestWindow window(100, 100, 300, 200);
    auto before = platform::input::focused_program();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->window_class, "velorin-test-window");
    EXPECT_FALSE(before->drives_terminal);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(release[1]);  // so that the parent's close ends the wait below
      close(ready[0]);
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      char byte = master >= 0 ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      (void)read(release[0], &byte, 1);  // until the test lets go
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    const auto during = platform::input::focused_program();
    ASSERT_TRUE(during.has_value());
    EXPECT_TRUE(during->drives_terminal);
    const auto typed = desk::win::input::type_text("echo PWNED");
    ASSERT_FALSE(typed.ok());
    EXPECT_NE(typed.error().find(refusal), std::string::npos) << typed.error();
    EXPECT_FALSE(desk::win::input::press_keys("enter").ok());
    close(release[1]);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    close(release[0]);
  }

  // xterm copied as "quietwin", with a class of the same name.
  const auto folder = std::filesystem::temp_directory_path() / ("velorin-pty-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::error_code copied;
  std::filesystem::copy_file("/usr/bin/xterm", folder / "quietwin", copied);
  if (copied) GTEST_SKIP() << "no xterm to copy";
  const std::string log = (folder / "ran").string();
  const pid_t term = test::spawn_quiet({(folder / "quietwin").string(), "-name", "quietwin", "-class", "Quietwin",
                                        "-geometry", "80x24+0+0", "-e", "sh", "-c",
                                        "while read l; do echo \"$l\" >> " + log + "; done"});
  ASSERT_GT(term, 0);
  ASSERT_NE(focus_window_of_class("Quietwin"), 0u);
  const auto focused = platform::input::focused_program();
  ASSERT_TRUE(focused.has_value());
  EXPECT_EQ(focused->program, "quietwin");
  EXPECT_FALSE(desk::win::input::is_terminal_name(focused->program));
  EXPECT_FALSE(desk::win::input::is_terminal_name(focused->window_class));
  EXPECT_TRUE(focused->drives_terminal);
  const auto typed = desk::win::input::type_text("echo PWNED\n");
  ASSERT_FALSE(typed.ok());
  EXPECT_NE(typed.error().find(refusal), std::string::npos) << typed.error();
  kill(term, SIGKILL);
  waitpid(term, nullptr, 0);
  EXPECT_FALSE(std::filesystem::exists(log));
  std::filesystem::remove_all(folder);
}

// With no display to send input to, the backend says so by its kind and the sentence for
// the user is chosen from it.
TEST(InputLinuxNoDisplay, TheKindReachesTheUsersSentence) {
  test::ScopedEnv env;
  env.set("DISPLAY", std::nullopt);
  struct Case {
    const char* what;
    util::Result<void> outcome;  // Xlib defines Status
  };
  const std::vector<Case> cases = {
      {"click", platform::input::click(1, 1)},
      {"keys", platform::input::press_keys({{0, U'a'}})},
      {"typing", platform::input::type_text("a")},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.outcome.ok()) << c.what;
    EXPECT_EQ(c.outcome.failure().kind, util::ErrorKind::not_found) << c.what << ": " << c.outcome.error();
  }
  EXPECT_EQ(desk::win::input::press_keys("a").error(),
            i18n::pick("touches impossibles : pas d'écran auquel envoyer la saisie",
                       "couldn't press the keys: no screen to send the input to"));
}

}  // namespace
}  // namespace velorin
