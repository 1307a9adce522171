// The Windows application backend: the loop on its own thread, the page windows'
// styles, placement and visibility, work carried to the main thread, and the
// single-instance hand-over between two processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/wide.h"
#include "support/wait.h"

namespace velorin {
namespace {

namespace app = platform::app;
using namespace std::chrono_literals;

// WS_EX_NOACTIVATE (0x08000000) together with WS_EX_TOOLWINDOW (0x80).
constexpr LONG_PTR kNoActivateToolWindow = 0x08000080;
// WS_CAPTION (0x00C00000), WS_SYSMENU (0x00080000) and WS_THICKFRAME (0x00040000) together: the
// bits a frameless window must not have.
constexpr LONG_PTR kCaptionSysMenuThickFrame = 0x00CC0000;
// Carries the identifier from a parent test to the child process it starts; its absence tells a
// child test that nobody started it on purpose.
constexpr const char* kChildIdentifierVariable = "VELORIN_APP_TEST_IDENTIFIER";

// The process id keeps apart test programs running at the same time, and the counter keeps apart
// the loops of one program. With a shared identifier, a new loop would be taken for a second
// instance and hand over instead of starting.
std::string unique_identifier() {
  static std::atomic<int> counter{0};
  return "org.morvane.velorin.test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Wine's ntdll exports this function and the one of Windows does not.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether windows reach a real screen: focus and the foreground window only mean
// something there. Under wine that takes an X or Wayland display; on Windows an
// interactive window station.
bool has_display() {
  // Either variable is enough, and one that is set but empty counts as absent.
  if (under_wine()) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') return true;
    }
    return false;
  }
  USEROBJECTFLAGS flags{};
  // A failed query counts as no display, so the tests that need one are skipped, not failed.
  return GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Wine creates no visible window without an X server (message-only windows work):
// the page-window tests need one and skip with this text; the loop, the main-thread
// hand-off and the single-instance tests run everywhere.
constexpr const char* kNoWindowsReason =
    "no display: wine creates no top-level windows without an X server (run under scripts/with-display.sh)";

// Asks by trying: a small window that is never shown is created and destroyed at once.
bool can_create_windows() {
  const HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

// The label is also part of the title, so "overlay" is titled "velorin-overlay", which a test
// reads back from the window.
app::WindowSettings page_window(const std::string& label, double width, double height, bool focusable = true) {
  app::WindowSettings w;
  w.label = label;
  w.title = "velorin-" + label;
  w.page = "/index.html";
  w.width = width;
  w.height = height;
  w.focusable = focusable;
  w.resizable = false;
  return w;
}

// Gives null for a label without a window, so a test checks the result before relying on it.
HWND hwnd_of(const std::string& label) {
  const auto handle = app::native_handle(label);
  return handle ? reinterpret_cast<HWND>(*handle) : nullptr;
}

// The application's loop, run on a thread of its own: that thread is the main thread
// of the backend, and the test body plays the program's other threads.
class Loop {
 public:
  // Returns once the setup hook has run or 20 seconds have passed. The caller's setup is wrapped
  // so that the loop's thread id is recorded before it runs and the constructor is woken after it.
  explicit Loop(std::vector<app::WindowSettings> windows, app::Hooks hooks = {},
                std::string identifier = unique_identifier())
      : identifier_(std::move(identifier)) {
    // Hooks are stored in copyable function objects, whereas a promise can only be moved, so the
    // closure holds it through a shared pointer.
    auto ready = std::make_shared<std::promise<void>>();
    auto ready_future = ready->get_future();
    auto user_setup = hooks.setup;
    hooks.setup = [this, user_setup, ready]() -> util::Status {
      loop_thread_ = GetCurrentThreadId();
      auto result = user_setup ? user_setup() : util::Status();
      // Signalled whatever the caller's setup returned: started() says that setup was reached, not
      // that it succeeded.
      ready->set_value();
      return result;
    };
    app::AppConfig config;
    config.identifier = identifier_;
    config.windows = std::move(windows);
    config.args = {"velorin.exe"};
    // The configuration and hooks are owned by the thread's closure, so nothing refers to the
    // constructor's locals once it returns. The exit code is written when run() ends.
    thread_ = std::thread(
        [this, config, hooks = std::move(hooks)]() mutable { exit_code_ = app::run(config, std::move(hooks)); });
    started_ = ready_future.wait_for(20s) == std::future_status::ready;
  }
  // A thread still joinable when destroyed would end the program, so the loop is always stopped
  // and joined here, also when a test leaves early on a failed assertion.
  ~Loop() { stop(0); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  bool started() const { return started_; }
  DWORD loop_thread() const { return loop_thread_; }
  const std::string& identifier() const { return identifier_; }

  // Only the first call quits and joins; a later one returns the stored code. After stop(7), the
  // destructor's stop(0) therefore changes nothing. Joining before exit_code_ is read is what lets
  // that field be a plain int.
  int stop(int code) {
    if (thread_.joinable()) {
      app::quit(code);
      thread_.join();
    }
    return exit_code_;
  }

 private:
  std::string identifier_;
  std::thread thread_;
  // Atomic because the loop's thread writes it while the test's thread may be reading.
  std::atomic<DWORD> loop_thread_{0};
  // Stays -1 until run() has returned, so a loop that never ended is not mistaken for an exit code
  // of 0.
  int exit_code_ = -1;
  bool started_ = false;
};

class AppWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body. TearDown still runs, and resetting the empty loop_
    // does nothing.
    if (!can_create_windows()) GTEST_SKIP() << kNoWindowsReason;
    loop_ = std::make_unique<Loop>(std::vector<app::WindowSettings>{page_window("overlay", 900, 760)});
    ASSERT_TRUE(loop_->started()) << "the loop did not reach the setup hook";
  }
  void TearDown() override { loop_.reset(); }
  std::unique_ptr<Loop> loop_;
};

// The loop alone, without page windows: it needs no display.
class AppWin32Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_unique<Loop>(std::vector<app::WindowSettings>{});
    ASSERT_TRUE(loop_->started()) << "the loop did not reach the setup hook";
  }
  void TearDown() override { loop_.reset(); }
  std::unique_ptr<Loop> loop_;
};

// ---------------------------------------------------------------- windows

TEST_F(AppWin32, ConfiguredWindowExistsHiddenOnTopWithoutTaskbarButtonOrFrame) {
  EXPECT_TRUE(app::window_exists("overlay"));
  const HWND hwnd = hwnd_of("overlay");
  ASSERT_NE(hwnd, nullptr);
  // Windows are created hidden; showing them is a separate call.
  EXPECT_FALSE(app::is_visible("overlay"));
  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  EXPECT_NE(ex & WS_EX_TOPMOST, 0);
  EXPECT_NE(ex & WS_EX_TOOLWINDOW, 0);
  EXPECT_NE(ex & WS_EX_LAYERED, 0);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_NE(style & WS_POPUP, 0);
  EXPECT_EQ(style & kCaptionSysMenuThickFrame, 0);
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"velorin-overlay");
}

TEST_F(AppWin32, SizeIsTheLogicalSizeTimesTheScaleOfItsMonitor) {
  const HWND hwnd = hwnd_of("overlay");
  ASSERT_NE(hwnd, nullptr);
  const UINT dpi = GetDpiForWindow(hwnd);
  // 96 dpi is a scale of 1, and lower values are treated as 96. At 144 dpi the scale is 1.5, so
  // the 900 by 760 window must measure 1350 by 1140 pixels.
  const double scale = static_cast<double>(dpi < 96 ? 96 : dpi) / 96.0;
  const auto rect = app::window_rect("overlay");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, static_cast<std::int32_t>(std::lround(900 * scale)));
  EXPECT_EQ(rect->height, static_cast<std::int32_t>(std::lround(760 * scale)));
}

TEST_F(AppWin32, CreatesWindowsFromAnyThreadAndRefusesADuplicateLabel) {
  util::Status first;
  // The window is created from a thread that is not the loop's. The call returns only when the
  // window exists, so it can be looked up right after the join.
  std::thread worker([&] { first = app::create_window(page_window("prompt", 400, 64)); });
  worker.join();
  EXPECT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(app::window_exists("prompt"));
  EXPECT_FALSE(app::is_visible("prompt"));
  const auto again = app::create_window(page_window("prompt", 400, 64));
  ASSERT_FALSE(again.ok());
  // The refusal names the label already in use.
  EXPECT_NE(again.error().find("prompt"), std::string::npos);
  // An empty label is refused too, since windows are found by label.
  EXPECT_FALSE(app::create_window(page_window("", 10, 10)).ok());
}

TEST_F(AppWin32, NonFocusableWindowNeverActivates) {
  ASSERT_TRUE(app::create_window(page_window("bar", 520, 60, false)).ok());
  EXPECT_NE(GetWindowLongPtrW(hwnd_of("bar"), GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
  // The overlay, created focusable, lacks the bit: it comes from the focusable setting and is not
  // given to every window.
  EXPECT_EQ(GetWindowLongPtrW(hwnd_of("overlay"), GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
}

TEST_F(AppWin32, DeskStyleMakesANoActivateToolWindowWithoutFrame) {
  const HWND hwnd = hwnd_of("overlay");
  ASSERT_NE(hwnd, nullptr);
  // Give it a frame first, so that the pass visibly removes one.
  app::run_on_main(
      [hwnd] { SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_CAPTION | WS_THICKFRAME); },
      true);
  // Confirms that the frame is really there; without it the later check that it is gone would
  // prove nothing.
  ASSERT_NE(GetWindowLongPtrW(hwnd, GWL_STYLE) & kCaptionSysMenuThickFrame, 0);
  // Both styles are read after the frame was added, so the comparisons below show only what
  // apply_desk_style changed.
  const LONG_PTR style_before = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR ex_before = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);

  const auto styled = app::apply_desk_style("overlay");

  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_EQ(ex & kNoActivateToolWindow, kNoActivateToolWindow);
  // WS_EX_WINDOWEDGE comes and goes with the caption on its own; the rest is kept.
  constexpr LONG_PTR kKept = ~(kNoActivateToolWindow | WS_EX_WINDOWEDGE);
  EXPECT_EQ(ex & kKept, ex_before & kKept) << "other extended bits kept";
  EXPECT_NE(ex & WS_EX_TOPMOST, 0);
  EXPECT_EQ(style & kCaptionSysMenuThickFrame, 0);
  EXPECT_EQ(style, style_before & ~kCaptionSysMenuThickFrame) << "other style bits kept";
  // The style bits were checked above whatever the result was: a refused capture exclusion is
  // reported, but does not stop the rest of the pass.
  if (!styled.ok()) {
    // The capture exclusion is refused by some systems (older Windows); the text is the system's.
    EXPECT_FALSE(styled.error().empty());
    EXPECT_EQ(styled.failure().call, "SetWindowDisplayAffinity");
  } else {
    DWORD affinity = 0;
    EXPECT_TRUE(GetWindowDisplayAffinity(hwnd, &affinity));
    // 0x11 is WDA_EXCLUDEFROMCAPTURE, which leaves the window out of screen captures.
    EXPECT_EQ(affinity, 0x11u);
  }
  EXPECT_TRUE(app::apply_desk_style("missing").ok()) << "a missing window is skipped";
}

TEST_F(AppWin32, AllowActivationClearsOnlyNoActivate) {
  const HWND hwnd = hwnd_of("overlay");
  static_cast<void>(app::apply_desk_style("overlay"));  // the capture exclusion is not what counts here
  // Read after the desk style has been applied, since that is what sets the bit to be cleared; the
  // next assertion makes sure it is there.
  const LONG_PTR ex_before = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR style_before = GetWindowLongPtrW(hwnd, GWL_STYLE);
  ASSERT_NE(ex_before & WS_EX_NOACTIVATE, 0);
  app::allow_activation("overlay");
  // The constant is widened to LONG_PTR before it is inverted, so the mask covers the full width
  // of the style value. Comparing whole values shows that no other bit moved.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE), ex_before & ~LONG_PTR{WS_EX_NOACTIVATE});
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), style_before);
}

TEST_F(AppWin32, PositionAndSizeAreSetInPhysicalPixelsFromAWorker) {
  std::thread worker([] {
    // Negative coordinates are valid: a monitor above or to the left of the main one has them.
    app::set_position("overlay", 1550, -280);
    // These are pixels as they stand, with no scale applied: 321 stays 321 on any monitor, unlike
    // the logical size a window is created with.
    app::set_size("overlay", 321, 123);
  });
  worker.join();
  const auto rect = app::window_rect("overlay");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->x, 1550);
  EXPECT_EQ(rect->y, -280);
  EXPECT_EQ(rect->width, 321);
  EXPECT_EQ(rect->height, 123);
  app::set_position("overlay", -5, 7);
  const auto moved = app::window_rect("overlay");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, -5);
  EXPECT_EQ(moved->y, 7);
  EXPECT_EQ(moved->width, 321) << "moving keeps the size";
}

TEST_F(AppWin32, ShowHideAndShowTopmost) {
  app::show("overlay");
  EXPECT_TRUE(app::is_visible("overlay"));
  app::hide("overlay");
  EXPECT_FALSE(app::is_visible("overlay"));
  // The window is hidden at this point, so show_topmost must make it visible as well as keep it on
  // top.
  app::show_topmost("overlay");
  EXPECT_TRUE(app::is_visible("overlay"));
  EXPECT_NE(GetWindowLongPtrW(hwnd_of("overlay"), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  app::hide("overlay");
  EXPECT_FALSE(app::is_visible("overlay"));
}

TEST_F(AppWin32, IgnoreCursorEventsTogglesTheTransparentBit) {
  const HWND hwnd = hwnd_of("overlay");
  app::set_ignore_cursor_events("overlay", true);
  LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  EXPECT_NE(ex & WS_EX_TRANSPARENT, 0);
  EXPECT_NE(ex & WS_EX_LAYERED, 0);
  app::set_ignore_cursor_events("overlay", false);
  ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  EXPECT_EQ(ex & WS_EX_TRANSPARENT, 0);
  EXPECT_NE(ex & WS_EX_LAYERED, 0) << "the window stays layered for its transparent background";
}

// Eight threads of 25 rounds give 200 successful reads, so no call may fail while others move the
// window. The final position is not checked, as it depends on which thread came last.
TEST_F(AppWin32, ManyThreadsCanUseTheWindowsAtOnce) {
  std::vector<std::thread> workers;
  std::atomic<int> seen{0};
  for (int i = 0; i < 8; ++i)
    workers.emplace_back([i, &seen] {
      for (int j = 0; j < 25; ++j) {
        app::set_position("overlay", i * 10, j);
        if (app::window_rect("overlay")) ++seen;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(seen.load(), 200);
}

TEST_F(AppWin32Loop, RunOnMainCarriesWorkToTheLoopThread) {
  DWORD ran_on = 0;
  // With true the call returns only after the task has run, which is why ran_on can be a plain
  // local taken by reference.
  std::thread worker([&] { app::run_on_main([&] { ran_on = GetCurrentThreadId(); }, true); });
  worker.join();
  EXPECT_EQ(ran_on, loop_->loop_thread());

  std::promise<DWORD> later;
  auto later_future = later.get_future();
  // Without the flag the call does not wait, so the promise tells when the task has run.
  app::run_on_main([&later] { later.set_value(GetCurrentThreadId()); });
  ASSERT_EQ(later_future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(later_future.get(), loop_->loop_thread());

  // On the main thread itself, waiting runs the task at once instead of deadlocking.
  bool nested = false;
  app::run_on_main([&nested] { app::run_on_main([&nested] { nested = true; }, true); }, true);
  EXPECT_TRUE(nested);
}

TEST_F(AppWin32Loop, UnknownLabelsAreHarmless) {
  EXPECT_FALSE(app::window_exists("nothing"));
  EXPECT_FALSE(app::native_handle("nothing"));
  EXPECT_FALSE(app::window_rect("nothing"));
  EXPECT_FALSE(app::is_visible("nothing"));
  // These calls return nothing to check; the test is that they come back without effect or crash.
  app::show("nothing");
  app::hide("nothing");
  app::show_topmost("nothing");
  app::focus("nothing");
  app::set_position("nothing", 1, 2);
  app::set_size("nothing", 3, 4);
  app::set_ignore_cursor_events("nothing", true);
  app::allow_activation("nothing");
  EXPECT_TRUE(app::apply_desk_style("nothing").ok());
}

TEST_F(AppWin32Loop, EventsAreNotDeliveredWithoutAPageHost) {
  // With no page to receive it, an event is reported as undelivered, whether sent to every window
  // or to a single one.
  EXPECT_FALSE(app::emit("answer", R"({"text":"hi"})", std::nullopt));
  EXPECT_FALSE(app::emit("answer", R"({"text":"hi"})", std::string("overlay")));
}

// ---------------------------------------------------------------- the main thread

TEST_F(AppWin32Loop, ASecondLoopForAnotherIdentifierIsRefused) {
  app::AppConfig other;
  // The identifier differs from the running loop's, so this is not a second instance that would
  // hand over and return 0: it is a second loop in one process, refused with 1 before its setup.
  other.identifier = unique_identifier();
  bool setup_ran = false;
  app::Hooks hooks;
  hooks.setup = [&setup_ran]() -> util::Status {
    setup_ran = true;
    return {};
  };
  int code = -1;
  std::thread([&] { code = app::run(other, hooks); }).join();
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(setup_ran);
  bool ran = false;
  // Waits for the task, so it also shows that the first loop still takes work.
  app::run_on_main([&ran] { ran = true; }, true);
  EXPECT_TRUE(ran) << "the running loop is untouched";
}

TEST(AppWin32LoopLife, SetupRunsOnceOnTheMainThreadAndQuitGivesTheExitCode) {
  std::atomic<int> setups{0};
  std::atomic<DWORD> setup_thread{0};
  app::Hooks hooks;
  hooks.setup = [&]() -> util::Status {
    ++setups;
    setup_thread = GetCurrentThreadId();
    return {};
  };
  // The constructor waits for setup, so the counter and the thread id can be read right after it.
  Loop loop({}, hooks);
  ASSERT_TRUE(loop.started());
  EXPECT_EQ(setups.load(), 1);
  EXPECT_EQ(setup_thread.load(), loop.loop_thread());
  EXPECT_NE(setup_thread.load(), GetCurrentThreadId());
  // The code given to quit comes back as the result of run().
  EXPECT_EQ(loop.stop(7), 7);
  // Once the loop has ended, calls from other threads do not wait for it.
  bool ran = false;
  // The task is dropped, not run on the calling thread, even though waiting was asked for.
  app::run_on_main([&ran] { ran = true; }, true);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(app::create_window(page_window("late", 10, 10)).ok());
  EXPECT_FALSE(app::window_exists("late"));
}

TEST(AppWin32LoopLife, ConfiguredWindowsExistHiddenWhenSetupRunsAndGoWithTheLoop) {
  if (!can_create_windows()) GTEST_SKIP() << kNoWindowsReason;
  std::atomic<bool> overlay_ready{false};
  app::Hooks hooks;
  hooks.setup = [&]() -> util::Status {
    // Read inside setup, this shows that the configured windows are created before the hook runs,
    // so a setup may use them.
    overlay_ready = app::window_exists("overlay") && !app::is_visible("overlay");
    return {};
  };
  Loop loop({page_window("overlay", 900, 760)}, hooks);
  ASSERT_TRUE(loop.started());
  EXPECT_TRUE(overlay_ready.load());
  // The handle is taken before the stop, because the label leads nowhere afterwards. With it,
  // IsWindow can tell that the window itself was destroyed and not merely forgotten.
  const HWND hwnd = hwnd_of("overlay");
  EXPECT_EQ(loop.stop(0), 0);
  EXPECT_FALSE(app::window_exists("overlay"));
  EXPECT_FALSE(IsWindow(hwnd));
}

// ---------------------------------------------------------------- single instance

TEST(AppWin32HandOver, MessageCarriesArgumentsAndDirectory) {
  // The arguments cover what a naive encoding would lose: text outside ASCII, an empty argument,
  // and one with spaces and quotes.
  const platform::win32::HandOver sent{{"velorin.exe", "--flag", "caf\xC3\xA9", "", "a \"quoted\" arg"},
                                       "C:\\Users\\t\xC3\xA9st"};
  const auto received = platform::win32::decode_hand_over(platform::win32::encode_hand_over(sent));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, sent.args);
  EXPECT_EQ(received->cwd, sent.cwd);
}

TEST(AppWin32HandOver, MalformedMessagesAreRefused) {
  using platform::win32::decode_hand_over;
  EXPECT_FALSE(decode_hand_over(""));
  EXPECT_FALSE(decode_hand_over("not json"));
  EXPECT_FALSE(decode_hand_over("[]"));
  // Both fields are required and their types are checked down to the items of the list: a missing
  // cwd, a string in place of the list and a number inside it are each refused. Empty values are
  // well formed, as the last line shows.
  EXPECT_FALSE(decode_hand_over(R"({"args":["a"]})"));
  EXPECT_FALSE(decode_hand_over(R"({"args":"a","cwd":"c"})"));
  EXPECT_FALSE(decode_hand_over(R"({"args":[1],"cwd":"c"})"));
  EXPECT_TRUE(decode_hand_over(R"({"args":[],"cwd":""})"));
}

TEST(AppWin32HandOver, NamesLiveInTheSessionNamespace) {
  EXPECT_EQ(platform::win32::instance_mutex_name("org.morvane.velorin"), L"Local\\org.morvane.velorin.instance");
  EXPECT_EQ(platform::win32::instance_mutex_name("a\\b"), L"Local\\a_b.instance");
  EXPECT_NE(platform::win32::instance_window_class("org.morvane.velorin"),
            platform::win32::instance_window_class("org.morvane.other"));
}

TEST(AppWin32HandOver, SenderCheckAcceptsOwnWindowsOnly) {
  // A message-only window needs no display, so this test runs everywhere.
  const HWND own =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(platform::win32::same_user_and_session(own));
  DestroyWindow(own);
  EXPECT_FALSE(platform::win32::same_user_and_session(own)) << "a destroyed window proves nothing";
  EXPECT_FALSE(platform::win32::same_user_and_session(nullptr));
}

TEST(AppWin32HandOver, ALaterRunInTheSameSessionHandsOverAndReturnsZero) {
  std::promise<std::pair<std::vector<std::string>, DWORD>> handed;
  auto handed_future = handed.get_future();
  app::Hooks hooks;
  hooks.second_instance = [&handed](std::vector<std::string> args, std::string) {
    handed.set_value({std::move(args), GetCurrentThreadId()});
  };
  Loop first({}, hooks);
  ASSERT_TRUE(first.started());

  app::AppConfig second;
  // The shared identifier is what makes this run a second instance.
  second.identifier = first.identifier();
  second.windows = {page_window("overlay", 900, 760)};
  second.args = {"velorin.exe", "--again"};
  bool second_setup_ran = false;
  app::Hooks second_hooks;
  second_hooks.setup = [&second_setup_ran]() -> util::Status {
    second_setup_ran = true;
    return {};
  };
  int code = -1;
  std::thread([&] { code = app::run(second, second_hooks); }).join();
  // Handing over counts as success: the later run returns 0 without calling its setup, and the
  // first loop receives its arguments.
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(second_setup_ran);

  ASSERT_EQ(handed_future.wait_for(10s), std::future_status::ready);
  const auto [args, thread] = handed_future.get();
  // The list arrives whole, program name included.
  EXPECT_EQ(args, second.args);
  EXPECT_EQ(thread, first.loop_thread()) << "the hook runs on the main thread";
}

// ---- a second process of this test program

struct ChildResult {
  // Keeps this value when the child could not be started or did not end in time, so a test can
  // tell that from an exit code of the child's own.
  DWORD exit_code = 0xFFFFFFFF;
  std::string output;
};

// Starts this test program again with one child test selected, the identifier in the
// environment and the working directory given; waits for it and collects its output.
ChildResult run_child(const std::string& test_name, const std::string& identifier, const std::wstring& cwd) {
  ChildResult result;
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The child tests carry the DISABLED_ prefix, so an ordinary run passes over them; this option
  // together with the filter runs just the one wanted. The quotes allow for spaces in the
  // program's path.
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                         platform::win32::widen(test_name);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return result;
  // Pipe handles are created inheritable for the child's sake. The reading end is taken out, as
  // only this process uses it.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  // The child gets a copy of this process's environment, so the variable must be set before it
  // starts. It is removed right after, to keep it from later children and from the tests of this
  // process.
  SetEnvironmentVariableW(platform::win32::widen(kChildIdentifierVariable).c_str(),
                          platform::win32::widen(identifier).c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. Handle inheritance is on so that the child can use the pipe.
  const BOOL started = CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi);
  SetEnvironmentVariableW(platform::win32::widen(kChildIdentifierVariable).c_str(), nullptr);
  // This copy of the writing end must be closed before reading: while it is open the pipe never
  // reports its end, and the loop below would wait forever.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    result.output = "CreateProcessW failed: " + platform::win32::error_text(GetLastError());
    return result;
  }
  // The output is read to its end before the wait. The other way round, a child that filled the
  // pipe would block on writing while this process waited for it to exit.
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) result.output.append(buffer, n);
  CloseHandle(read_end);
  // The 60 seconds start once the output has ended. Past them the exit code is left at its initial
  // value.
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &result.exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

std::wstring temp_directory() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::wstring dir(buffer, n);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return dir;
}

std::string lower(std::string text) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // the bytes of é are where char is signed.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The child side: only runs when a parent test started this program for it.
std::optional<std::string> child_identifier() {
  // An empty value counts as absent, so the child tests skip in that case as well.
  const char* value = std::getenv(kChildIdentifierVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

TEST(AppWin32Child, DISABLED_SecondLaunch) {
  const auto identifier = child_identifier();
  if (!identifier) GTEST_SKIP() << "started by AppWin32Process tests only";
  app::AppConfig config;
  config.identifier = *identifier;
  config.windows = {page_window("overlay", 900, 760)};
  config.args = {"velorin.exe", "--from-child", "caf\xC3\xA9"};
  bool setup_ran = false;
  app::Hooks hooks;
  hooks.setup = [&setup_ran]() -> util::Status {
    setup_ran = true;
    return {};
  };
  // The parent's loop holds this identifier, so run() hands the arguments over and returns 0 with
  // neither setup nor window.
  EXPECT_EQ(app::run(config, hooks), 0);
  EXPECT_FALSE(setup_ran);
  EXPECT_FALSE(app::window_exists("overlay"));
}

TEST(AppWin32Child, DISABLED_FailingSetup) {
  const auto identifier = child_identifier();
  if (!identifier) GTEST_SKIP() << "started by AppWin32Process tests only";
  app::AppConfig config;
  config.identifier = *identifier;
  // A window only where one can exist: without a display its creation would fail first.
  if (can_create_windows()) config.windows = {page_window("overlay", 900, 760)};
  app::Hooks hooks;
  hooks.setup = []() -> util::Status { return util::fail("broken on purpose"); };
  // A failing setup ends the process inside run(), so the next line is reached only if that did
  // not happen. The parent looks for its text in the output.
  app::run(config, hooks);
  ADD_FAILURE() << "run() returned after a failing setup";
}

TEST(AppWin32Process, SecondProcessHandsOverItsArgumentsAndDirectoryAndExitsZero) {
  // With a display the running instance has its overlay, as in the product; without
  // one it runs window-less, which the hand-over does not need.
  const bool windows = can_create_windows();
  std::promise<std::pair<std::vector<std::string>, std::string>> handed;
  auto handed_future = handed.get_future();
  std::atomic<int> calls{0};
  app::Hooks hooks;
  hooks.second_instance = [&](std::vector<std::string> args, std::string cwd) {
    // Setting a promise twice throws, so only the first call does it. Further calls are still
    // counted, and the check on calls below reports them.
    if (++calls == 1) handed.set_value({std::move(args), std::move(cwd)});
  };
  Loop first(windows ? std::vector<app::WindowSettings>{page_window("overlay", 900, 760)} : std::vector<app::WindowSettings>{},
             hooks);
  ASSERT_TRUE(first.started());

  const std::wstring cwd = temp_directory();
  const auto child = run_child("AppWin32Child.DISABLED_SecondLaunch", first.identifier(), cwd);
  EXPECT_EQ(child.exit_code, 0u) << child.output;
  // An exit code of 0 is not enough: a skipped test, or a filter that matches nothing, gives it
  // too. This line of the summary shows that the child test really ran.
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;

  ASSERT_EQ(handed_future.wait_for(10s), std::future_status::ready);
  const auto [args, received_cwd] = handed_future.get();
  EXPECT_EQ(args, (std::vector<std::string>{"velorin.exe", "--from-child", "caf\xC3\xA9"}));
  // Windows paths ignore case and may come back with a trailing backslash, so both are evened out
  // before the comparison.
  std::string got = lower(received_cwd);
  while (got.size() > 3 && got.back() == '\\') got.pop_back();
  EXPECT_EQ(got, lower(platform::win32::narrow(cwd)));
  EXPECT_EQ(calls.load(), 1);
  if (windows) {
    EXPECT_TRUE(app::window_exists("overlay")) << "the running instance is untouched";
    EXPECT_FALSE(app::is_visible("overlay"));
  }
}

TEST(AppWin32Process, FailingSetupEndsTheProcessWithItsTextAndANonZeroCode) {
  const auto child = run_child("AppWin32Child.DISABLED_FailingSetup", unique_identifier(), temp_directory());
  EXPECT_NE(child.exit_code, 0u) << child.output;
  // The initial value is not zero either, so without this line a child that never started or hung
  // would pass for one that failed as expected.
  EXPECT_NE(child.exit_code, 0xFFFFFFFFu) << "the child did not end: " << child.output;
  EXPECT_NE(child.output.find("broken on purpose"), std::string::npos) << child.output;
  // Finding this text would mean that run() returned to its caller after the failure.
  EXPECT_EQ(child.output.find("returned after a failing setup"), std::string::npos) << child.output;
}

// ---------------------------------------------------------------- needs a screen

TEST_F(AppWin32, FocusBringsTheWindowForwardWhileShowTopmostLeavesTheFocusAlone) {
  // The fixture only makes sure that windows can be created. Focus also needs a visible session,
  // hence this second condition.
  if (!has_display()) GTEST_SKIP() << "no display: focus and the foreground window need a real screen";
  ASSERT_TRUE(app::create_window(page_window("prompt", 400, 64)).ok());
  // The prompt is shown before it is asked to take the focus, as a hidden window cannot usefully
  // come to the front.
  app::show("prompt");
  app::focus("prompt");
  const HWND prompt = hwnd_of("prompt");
  // The window manager may take a moment to hand the focus over.
  EXPECT_TRUE(test::wait_until([prompt] { return GetForegroundWindow() == prompt; }, 30s, 20ms))
      << "the prompt never came to the front";

  static_cast<void>(app::apply_desk_style("overlay"));  // the capture exclusion is not what counts here
  app::show_topmost("overlay");
  EXPECT_TRUE(test::wait_until([] { return app::is_visible("overlay"); }, 30s, 20ms)) << "the overlay never showed";
  // Not a wait for a condition: the focus must stay, and a window manager that moved it
  // would do so just after the window shows, so a moment is let pass to see it does not.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(GetForegroundWindow(), prompt) << "showing the overlay took the focus";
}

}  // namespace
}  // namespace velorin
