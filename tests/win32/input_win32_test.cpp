// The Windows input and trash backends: every injected event carries the program's tag,
// typing reaches an edit control, and the Recycle Bin call moves a file away.
#include <gtest/gtest.h>

#include <cwctype>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "desk/win/input/callbacks.h"
#include "desk/win/open.h"
#include "machine/executor.h"
#include "machine/journal.h"
#include "sys/windows/settings.h"
#include "util/utf.h"
#include "platform/file_moves.h"
#include "platform/input.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Low-level hooks see every injected event with its extra information.
std::mutex hook_mutex;
std::condition_variable hook_changed;
std::vector<ULONG_PTR> key_tags;
std::vector<ULONG_PTR> mouse_tags;

LRESULT CALLBACK on_key(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION) {
    std::lock_guard<std::mutex> lock(hook_mutex);
    key_tags.push_back(reinterpret_cast<KBDLLHOOKSTRUCT*>(l)->dwExtraInfo);
    hook_changed.notify_all();
  }
  return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK on_mouse(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && (w == WM_LBUTTONDOWN || w == WM_LBUTTONUP)) {
    std::lock_guard<std::mutex> lock(hook_mutex);
    mouse_tags.push_back(reinterpret_cast<MSLLHOOKSTRUCT*>(l)->dwExtraInfo);
    hook_changed.notify_all();
  }
  return CallNextHookEx(nullptr, code, w, l);
}

// A thread that owns the hooks and pumps their messages.
class Hooks {
 public:
  Hooks() {
    thread_ = std::thread([this] {
      HHOOK keys = SetWindowsHookExW(WH_KEYBOARD_LL, on_key, GetModuleHandleW(nullptr), 0);
      HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, on_mouse, GetModuleHandleW(nullptr), 0);
      thread_id_ = GetCurrentThreadId();
      ready_ = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      UnhookWindowsHookEx(keys);
      UnhookWindowsHookEx(mouse);
    });
    EXPECT_TRUE(test::wait_until([this] { return ready_.load(); }, 30s, 5ms)) << "the window's thread never started";
  }
  ~Hooks() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
};

TEST(InputWin32, EveryInjectedEventCarriesTheTag) {
  Hooks hooks;
  ASSERT_TRUE(platform::input::press_keys({{VK_SHIFT, 0}, {0, 'a'}}).ok());
  ASSERT_TRUE(platform::input::click(5, 5).ok());
  std::unique_lock<std::mutex> lock(hook_mutex);
  hook_changed.wait_for(lock, 20s, [] { return key_tags.size() >= 4 && mouse_tags.size() >= 2; });
  ASSERT_GE(key_tags.size(), 4u);
  ASSERT_GE(mouse_tags.size(), 2u);
  for (const auto tag : key_tags) EXPECT_EQ(tag, 0x56454C4Fu);
  for (const auto tag : mouse_tags) EXPECT_EQ(tag, 0x56454C4Fu);
}

TEST(InputWin32, AnEmptyCombinationSendsNothing) {
  EXPECT_TRUE(platform::input::press_keys({}).ok());
}

// A dialog of this process that is showing, if any: the system's question.
HWND shown_dialog() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window) || std::wstring(name) != L"#32770") return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The item goes to the Recycle Bin, or, where the shell does not say that the bin keeps
// it, stays where it is; Windows is never left to ask, and the item is never destroyed.
// (Wine's shell cannot give its word, and no bin limit is set in its registry: there the
// item stays.)
TEST(TrashWin32, TheRecycleBinCallMovesTheFileAwayOrLeavesItWithoutAsking) {
  test::TempDir dir;
  const auto file = dir.path() / "corbeille.txt";
  test::write_file(file, "x");
  std::atomic<bool> done{false};
  util::Status status;
  std::thread call([&] {
    status = platform::move_to_trash(file);
    done = true;
  });
  // While the call runs, a question the system shows is noted and answered No.
  bool asked = false;
  const bool returned = test::wait_until(
      [&] {
        if (HWND dialog = shown_dialog()) {
          asked = true;
          PostMessageW(dialog, WM_COMMAND, IDNO, 0);
          PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        return done.load();
      },
      60s, 20ms);
  EXPECT_TRUE(returned) << "the Recycle Bin call never returned";
  call.join();
  EXPECT_FALSE(asked);
  if (status.ok()) {
    EXPECT_FALSE(std::filesystem::exists(file));
  } else {
    EXPECT_EQ(status.error(), std::string(platform::kTrashUnconfirmed));
    EXPECT_EQ(test::read_file(file), "x");
  }
  EXPECT_FALSE(platform::move_to_trash(dir.path() / "absent.txt").ok());
}

TEST(FileMovesWin32, CopyAndRenameNeverReplace) {
  test::TempDir dir;
  test::write_file(dir.path() / "a", "a");
  test::write_file(dir.path() / "b", "b");
  EXPECT_FALSE(platform::copy_file_new(dir.path() / "a", dir.path() / "b").ok());
  EXPECT_FALSE(platform::rename_no_replace(dir.path() / "a", dir.path() / "b").ok());
  EXPECT_EQ(test::read_file(dir.path() / "b"), "b");
  EXPECT_TRUE(platform::copy_file_new(dir.path() / "a", dir.path() / "c").ok());
  EXPECT_TRUE(platform::rename_no_replace(dir.path() / "c", dir.path() / "d").ok());
  EXPECT_EQ(test::read_file(dir.path() / "d"), "a");
}

TEST(JournalWin32, AppendsWhileAReaderHoldsTheFileOpen) {
  test::DataFolders folders;
  machine::Entry first = machine::new_entry("un", "manuel");
  ASSERT_TRUE(machine::append_entry(first).ok());
  HANDLE reader = CreateFileW(machine::journal_path().wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  machine::Entry second = machine::new_entry("deux", "manuel");
  second.at = first.at;  // the same millisecond
  ASSERT_TRUE(machine::append_entry(second).ok());
  CloseHandle(reader);
  const auto entries = machine::read_journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_GT(entries[1].at, entries[0].at);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

TEST(OpenWin32, AShellFailureNamesItsCode) {
  test::TempDir dir;
  const auto opened = desk::win::open_target(util::path_to_utf8(dir.path() / "absent.txt"));
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("(code "), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// An edit control on a thread of its own, pumping its messages like any program's window.
class EditWindow {
 public:
  EditWindow() {
    thread_ = std::thread([this] {
      window_ = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 50, 50,
                                400, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      SetForegroundWindow(window_);
      SetFocus(window_);
      thread_id_ = GetCurrentThreadId();
      ready_ = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      DestroyWindow(window_);
    });
    EXPECT_TRUE(test::wait_until([this] { return ready_.load(); }, 30s, 5ms)) << "the window's thread never started";
  }
  ~EditWindow() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  std::wstring text() const {
    wchar_t buffer[512] = {};
    SendMessageW(window_, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }
  // The text once it is `length` long, or as it is when that never comes.
  std::wstring wait_text(std::size_t length) const {
    std::wstring now;
    (void)test::wait_until(
        [&] {
          now = text();
          return now.size() >= length;
        },
        60s);
    return now;
  }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
};

// Under wine, typed letters beyond ASCII pass through the Unix character set of the run:
// with a non-UTF-8 one "é€" arrives as "e?". Windows itself has no such need.
bool wine_charset_loses_letters() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
  for (const wchar_t* name : {L"LC_ALL", L"LC_CTYPE", L"LANG"}) {
    wchar_t value[128] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 128);
    if (length == 0 || length >= 128) continue;
    std::wstring folded(value);
    for (auto& c : folded) c = static_cast<wchar_t>(towlower(c));
    return folded.find(L"utf-8") == std::wstring::npos && folded.find(L"utf8") == std::wstring::npos;
  }
  return true;  // no variable: the C locale, plain ASCII
}

TEST(InputWin32, TypesIntoTheForegroundWindow) {
  if (wine_charset_loses_letters())
    FAIL() << "this test needs wine to run with a UTF-8 character type (LC_CTYPE=C.UTF-8, as scripts/wine-run.sh sets)";
  EditWindow edit;
  const auto status = desk::win::input::type_text("Ab é€!\r\n2");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(edit.wait_text(9), L"Ab \u00e9\u20ac!\r\n2");
}

// A setting changed by an action comes back to its old option with the undo.
TEST(SettingsUndoWin32, TheUndoWritesTheOldOptionBack) {
  test::DataFolders folders;
  constexpr const wchar_t* kAdvanced = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
  DWORD saved = 0, size = sizeof saved;
  const bool present =
      RegGetValueW(HKEY_CURRENT_USER, kAdvanced, L"HideFileExt", RRF_RT_REG_DWORD, nullptr, &saved, &size) == ERROR_SUCCESS;
  ASSERT_TRUE(sys::windows::write_setting("windows", "extensions", "masquer").ok());
  const auto rules = machine::system_rules();
  auto outcome = machine::execute(agent::desk_action::Setting{"windows", "extensions", "afficher"},
                                  machine::idle_callbacks(), rules);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(sys::windows::read_setting("windows", "extensions").value_or(""), "afficher");
  machine::Entry entry = machine::new_entry("réglé", "manuel");
  entry.undo = *outcome;
  ASSERT_TRUE(machine::append_entry(entry).ok());
  ASSERT_TRUE(machine::undo_last(rules).ok());
  EXPECT_EQ(sys::windows::read_setting("windows", "extensions").value_or(""), "masquer");
  if (present) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kAdvanced, L"HideFileExt", REG_DWORD, &saved, sizeof saved);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kAdvanced, L"HideFileExt");
  }
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// A top-level window of a given class and title on a thread of its own, in front.
class ClassWindow {
 public:
  ClassWindow(const wchar_t* class_name, const wchar_t* title) {
    thread_ = std::thread([this, class_name, title] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = class_name;
      RegisterClassW(&window_class);
      window_ = CreateWindowExW(0, class_name, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
      SetForegroundWindow(window_);
      SetFocus(window_);
      thread_id_ = GetCurrentThreadId();
      ready_ = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(window_);
      UnregisterClassW(class_name, GetModuleHandleW(nullptr));
    });
    EXPECT_TRUE(test::wait_until([this] { return ready_.load(); }, 30s, 5ms)) << "the window's thread never started";
  }
  ~ClassWindow() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND handle() const { return window_; }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
};

// A console is a terminal whatever program shows it: by its window class, or by the
// title of Windows PowerShell.
TEST(InputWin32, AConsoleWindowIsATerminalWhateverItsProgram) {
  struct Case {
    const wchar_t* class_name;
    const wchar_t* title;
    bool terminal;
  };
  const Case cases[] = {
      {L"ConsoleWindowClass", L"quiet", true},
      {L"CASCADIA_HOSTING_WINDOW_CLASS", L"quiet", true},
      {L"VelorinQuiet", L"Windows PowerShell", true},
      {L"VelorinPlain", L"Notes", false},
  };
  for (const auto& c : cases) {
    ClassWindow window(c.class_name, c.title);
    const bool in_front = test::wait_until(
        [&] {
          if (GetForegroundWindow() == window.handle()) return true;
          SetForegroundWindow(window.handle());  // asked again, as the system may pass over a request
          return false;
        },
        30s);
    if (!in_front) GTEST_SKIP() << "the window could not come to the front";
    const auto focused = platform::input::focused_program();
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->drives_terminal, c.terminal) << util::utf16_to_utf8(reinterpret_cast<const char16_t*>(c.title));
    if (c.terminal) {
      const auto typed = desk::win::input::type_text("echo PWNED");
      EXPECT_FALSE(typed.ok());
    }
  }
}

}  // namespace
}  // namespace velorin
