// The Windows half of the application seam: event loop, single-instance guard, the
// native page windows and their pages, hosted by the installed WebView2 runtime
// (platform/win32/page_host.h).
#include "platform/app.h"

#include <windows.h>
#include <objbase.h>
// After windows.h, whose types it uses.
#include <shellscalingapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/page_bridge.h"
#include "platform/page_front.h"
#include "platform/win32/page_host.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/wide.h"

namespace platform::app {
namespace {

// Wakes the loop to run the front's queued tasks. The queue itself stays in this
// process: the message window can be found by other programs, so a message must never
// carry anything the loop would trust.
constexpr UINT kWakeForTasks = WM_APP + 1;
// Without a page engine the page windows are layered with this colour as their
// transparent key, so that the empty windows are see-through.
constexpr COLORREF kTransparentKey = RGB(255, 0, 255);
constexpr wchar_t kPageClass[] = L"Velorin.PageWindow";
// How long a later launch waits for the running instance's window to appear.
constexpr DWORD kHandOverWaitMs = 5000;
// The DPI at which one logical unit is one pixel.
constexpr UINT kBaseDpi = USER_DEFAULT_SCREEN_DPI;
// The desk's windows never take the focus and have no taskbar or task-switcher entry.
constexpr LONG_PTR kDeskExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
// ... and no caption or frame at all.
constexpr LONG_PTR kFrameStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
// The system recomputes the frame, leaving size, place, order and focus alone.
constexpr UINT kFrameChanged = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

// Everything below belongs to the main thread while run() is active.
struct Session {
  Hooks hooks;
  HWND message_window = nullptr;
  std::unique_ptr<win32::PageHost> pages;  // null when no engine shows the pages
  bool com_initialised = false;
};
Session* g_session = nullptr;

// The single-instance guard, held by the running launch until its loop ends.
HANDLE g_instance_mutex = nullptr;
// Whether a page engine hosts the pages, readable from any thread.
std::atomic<bool> g_pages_hosted{false};

HWND hwnd_of(front::Handle window) { return reinterpret_cast<HWND>(window); }

// ---------------------------------------------------------------- window procedures

void accept_hand_over(HWND sender, const COPYDATASTRUCT* data, LRESULT& accepted) {
  accepted = FALSE;
  if (data == nullptr || data->dwData != win32::kHandOverTag || data->lpData == nullptr) return;
  if (!win32::same_user_and_session(sender)) return;
  auto hand_over = win32::decode_hand_over(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
  if (!hand_over) return;
  accepted = TRUE;
  // The sender waits inside SendMessage until this returns: the hook runs later, on
  // this same thread, so a slow hook never holds the other launch up.
  front::post([args = std::move(hand_over->args), cwd = std::move(hand_over->cwd)]() mutable {
    if (g_session != nullptr && g_session->hooks.second_instance)
      g_session->hooks.second_instance(std::move(args), std::move(cwd));
  });
}

LRESULT CALLBACK message_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kWakeForTasks:
      front::run_tasks();
      return 0;
    case WM_COPYDATA: {
      LRESULT accepted = FALSE;
      accept_hand_over(reinterpret_cast<HWND>(wparam), reinterpret_cast<const COPYDATASTRUCT*>(lparam), accepted);
      return accepted;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DPICHANGED:
      // The desk sizes and places its windows itself, in physical pixels, whenever it
      // shows them; letting the system resize them here would fight it (the monitors
      // are read afresh at every use).
      return 0;
    case WM_SIZE:
      if (g_session != nullptr && g_session->pages) g_session->pages->resize(hwnd);
      break;
    case WM_MOVE:
      if (g_session != nullptr && g_session->pages) g_session->pages->moved(hwnd);
      break;
    case WM_DESTROY:
      if (g_session != nullptr && g_session->pages) g_session->pages->detach(hwnd);
      break;
    case WM_NCDESTROY:
      front::forget_window(reinterpret_cast<front::Handle>(hwnd));
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------- start and end

bool register_class(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HBRUSH transparent_brush() {
  static const HBRUSH brush = CreateSolidBrush(kTransparentKey);
  return brush;
}

std::string current_directory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring dir(n, L'\0');
  const DWORD written = GetCurrentDirectoryW(n, dir.data());
  dir.resize(written < n ? written : 0);
  return win32::narrow(dir);
}

// After the front stopped (which dropped the tasks still queued, waking any caller
// waiting for an answer with its fallback): the pages close before their windows go.
void tear_down(const std::vector<std::pair<std::string, front::Handle>>& windows) {
  if (g_session != nullptr) {
    g_pages_hosted.store(false);
    g_session->pages.reset();
    for (const auto& [label, window] : windows) DestroyWindow(hwnd_of(window));
    if (g_session->message_window != nullptr) DestroyWindow(g_session->message_window);
    if (g_session->com_initialised) CoUninitialize();
    delete g_session;
    g_session = nullptr;
  }
  if (g_instance_mutex != nullptr) CloseHandle(std::exchange(g_instance_mutex, nullptr));
}

// ---------------------------------------------------------------- windows

std::int32_t to_physical(double logical, double scale) {
  const double pixels = std::clamp(std::round(logical * scale), -1.0, 1e6);
  return front::window_length(static_cast<std::int32_t>(pixels));
}

util::Result<front::Handle> create_on_main(const WindowSettings& settings) {
  if (g_session == nullptr) return util::fail("the application is not running");

  // No position is asked for: the window opens at the top-left of the monitor under the
  // cursor, which is where the desk places it afterwards, and takes that monitor's scale.
  POINT cursor{};
  if (!GetCursorPos(&cursor)) cursor = POINT{0, 0};
  const HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  POINT origin{0, 0};
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) origin = POINT{info.rcMonitor.left, info.rcMonitor.top};
  UINT dpi_x = kBaseDpi;
  UINT dpi_y = kBaseDpi;
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = kBaseDpi;
  const double scale = static_cast<double>(std::max<UINT>(dpi_x, kBaseDpi)) / kBaseDpi;

  // A tool window has no taskbar button. "resizable" needs nothing: a window without a
  // frame cannot be resized by the user. With a page engine the window keeps no surface of
  // its own, so the page's composition (transparent background) is all that shows;
  // without one, the empty window is layered with a colour key instead.
  const bool hosted = g_session->pages != nullptr;
  DWORD ex_style = hosted ? WS_EX_NOREDIRECTIONBITMAP : WS_EX_LAYERED;
  if (settings.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (settings.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  if (!settings.focusable) ex_style |= WS_EX_NOACTIVATE;
  const HWND hwnd = CreateWindowExW(ex_style, kPageClass, win32::widen(settings.title).c_str(), WS_POPUP, origin.x,
                                    origin.y, to_physical(settings.width, scale), to_physical(settings.height, scale), nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) {
    const DWORD code = GetLastError();
    return util::fail_call("CreateWindowExW", code, win32::error_text(code));
  }
  if (!hosted) SetLayeredWindowAttributes(hwnd, kTransparentKey, 0, LWA_COLORKEY);
  if (hosted) g_session->pages->attach(hwnd, settings);
  return reinterpret_cast<front::Handle>(hwnd);
}

// The page engine's profile folder: the caller's choice, else under the local data folder.
std::filesystem::path page_data_folder(const AppConfig& config) {
  if (!config.page_data_folder.empty()) return config.page_data_folder;
  if (const auto local = env_var("LOCALAPPDATA")) return win32::widen(*local) + std::wstring(L"\\Velorin\\WebView2");
  return {};
}

// Finds the installed runtime and creates its environment. Fails with not_found when no
// usable runtime is installed; the text is a French log line.
util::Status start_page_engine(const AppConfig& config) {
  const auto location = win32::webview2::find_runtime(win32::webview2::installed_registrations());
  if (!location) {
    return util::fail("aucun runtime WebView2 installé", util::ErrorKind::not_found);
  }
  auto runtime = win32::webview2::load_runtime(*location);
  if (!runtime) {
    // A registration whose DLL cannot be used is no usable runtime either.
    return util::fail(runtime.error(), util::ErrorKind::not_found);
  }
  const std::filesystem::path folder = page_data_folder(config);
  if (folder.empty() || !folder.is_absolute()) {
    return util::fail("pas de dossier de données local pour le moteur des pages");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  win32::PageHostServices services;
  services.asset = [](std::string_view path) -> std::optional<Asset> {
    if (g_session == nullptr || !g_session->hooks.asset) return std::nullopt;
    return g_session->hooks.asset(path);
  };
  auto host = win32::PageHost::start(std::move(runtime.value()), folder, std::move(services));
  if (!host) {
    return std::move(host).failure();
  }
  g_session->pages = std::move(host.value());
  g_pages_hosted.store(true);
  return {};
}

// Win32 and WebView2 under the front: the only place that says what each operation is here.
front::Backend win32_backend(HWND message_window) {
  return front::Backend{
      // One wake-up message; the tasks themselves never leave the process.
      .wake = [message_window] { return PostMessageW(message_window, kWakeForTasks, 0, 0) != FALSE; },
      .create = create_on_main,
      .native = [](front::Handle w) { return static_cast<std::uintptr_t>(w); },
      .show = [](front::Handle w) { ShowWindow(hwnd_of(w), SW_SHOW); },
      .hide = [](front::Handle w) { ShowWindow(hwnd_of(w), SW_HIDE); },
      .show_topmost =
          [](front::Handle w) {
            ShowWindow(hwnd_of(w), SW_SHOWNOACTIVATE);
            SetWindowPos(hwnd_of(w), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
          },
      .focus =
          [](front::Handle w) {
            SetForegroundWindow(hwnd_of(w));
            SetFocus(hwnd_of(w));
            if (g_session->pages) g_session->pages->focus(hwnd_of(w));
          },
      .is_visible = [](front::Handle w) { return IsWindowVisible(hwnd_of(w)) != FALSE; },
      .move =
          [](front::Handle w, std::int32_t x, std::int32_t y) {
            SetWindowPos(hwnd_of(w), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          },
      .resize =
          [](front::Handle w, std::int32_t width, std::int32_t height) {
            SetWindowPos(hwnd_of(w), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          },
      .rect =
          [](front::Handle w) -> std::optional<Rect> {
            RECT r{};
            if (!GetWindowRect(hwnd_of(w), &r)) return std::nullopt;
            return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
          },
      .ignore_cursor =
          [](front::Handle w, bool ignore) {
            const HWND hwnd = hwnd_of(w);
            const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
            // Mouse input passes through a window only when it is both layered and transparent.
            const LONG_PTR updated =
                ignore ? (ex_style | WS_EX_TRANSPARENT | WS_EX_LAYERED) : (ex_style & ~LONG_PTR{WS_EX_TRANSPARENT});
            if (updated == ex_style) return;
            SetWindowLongPtrW(hwnd, GWL_EXSTYLE, updated);
            // A window that only now became layered shows nothing until it has its
            // attributes: fully opaque, so that the page's own transparency is all that counts.
            if ((ex_style & WS_EX_LAYERED) == 0 && (updated & WS_EX_LAYERED) != 0)
              SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
          },
      // Desktop composition is always on: no window needs its shape cut.
      .visible_area = [](front::Handle, const std::optional<std::vector<Rect>>&) {},
      .desk_style =
          [](front::Handle w) -> util::Status {
            const HWND hwnd = hwnd_of(w);
            SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | kDeskExStyle);
            SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~kFrameStyle);
            // A failure leaves the old frame, which is harmless.
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kFrameChanged);
            // The windows never show in a screenshot, the program's own included.
            if (!SetWindowDisplayAffinity(hwnd, WDA_EXCLUDEFROMCAPTURE)) {
              const DWORD code = GetLastError();
              return util::fail_call("SetWindowDisplayAffinity", code, win32::error_text(code));
            }
            return {};
          },
      .allow_activation =
          [](front::Handle w) {
            const HWND hwnd = hwnd_of(w);
            SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~LONG_PTR{WS_EX_NOACTIVATE});
          },
      .pages_hosted = [] { return g_pages_hosted.load(); },
      .deliver =
          [](front::Handle w, const std::string& message) {
            return g_session != nullptr && g_session->pages && g_session->pages->deliver(hwnd_of(w), message);
          },
  };
}

// ---------------------------------------------------------------- the steps of a run

bool hand_over(const AppConfig& config) {
  const std::wstring mutex_name = win32::instance_mutex_name(config.identifier);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  const DWORD mutex_error = GetLastError();
  // Access denied means the object exists but belongs to a process we may not open:
  // another instance all the same.
  if ((mutex != nullptr && mutex_error == ERROR_ALREADY_EXISTS) ||
      (mutex == nullptr && mutex_error == ERROR_ACCESS_DENIED)) {
    if (mutex != nullptr) CloseHandle(mutex);
    const win32::HandOver handing{config.args, current_directory()};
    if (const auto handed = win32::send_hand_over(config.identifier, handing, kHandOverWaitMs); !handed) {
      std::fprintf(stderr, "velorin: already running; hand-over failed: %s\n", handed.error().c_str());
      std::fflush(stderr);
    }
    return true;
  }
  if (mutex == nullptr) {
    // Without the guard the program still works; a second launch would simply not be caught.
    std::fprintf(stderr, "velorin: single-instance guard unavailable: %s\n", win32::error_text(mutex_error).c_str());
    std::fflush(stderr);
  }
  g_instance_mutex = mutex;
  return false;
}

util::Result<front::Backend> prepare(const AppConfig& config, const Hooks& hooks) {
  // Every coordinate the program handles is physical; this must come before any window.
  // It fails harmlessly when the awareness was already set (manifest or earlier call).
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  g_session = new Session{.hooks = hooks, .message_window = nullptr, .pages = nullptr, .com_initialised = false};

  const std::wstring message_class = win32::instance_window_class(config.identifier);
  if (!register_class(message_class.c_str(), message_proc, nullptr) ||
      !register_class(kPageClass, page_proc, transparent_brush()))
    return util::fail("window classes: " + win32::error_text(GetLastError()));
  g_session->message_window = CreateWindowExW(0, message_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              GetModuleHandleW(nullptr), nullptr);
  if (g_session->message_window == nullptr) return util::fail("message window: " + win32::error_text(GetLastError()));
  return win32_backend(g_session->message_window);
}

util::Result<std::optional<int>> started(const AppConfig& config) {
  // The runtime calls back into this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_session->com_initialised = SUCCEEDED(com);
  auto engine = start_page_engine(config);
  if (engine.failed_with(util::ErrorKind::not_found)) {
    const bool told = static_cast<bool>(g_session->hooks.page_engine_missing);
    std::fprintf(stderr, "velorin: %s%s\n", engine.error().c_str(), told ? "" : " ; fenêtres sans pages");
    std::fflush(stderr);
    if (g_session->hooks.page_engine_missing) {
      g_session->hooks.page_engine_missing();
      return std::optional<int>(1);
    }
  } else if (!engine) {
    return std::move(engine).failure();
  }
  return std::optional<int>();
}

int loop() {
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) {
      std::fprintf(stderr, "velorin: running the application failed: %s\n", win32::error_text(GetLastError()).c_str());
      std::fflush(stderr);
      return 1;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

// ---------------------------------------------------------------- the seam

int run(const AppConfig& config, Hooks hooks) {
  return front::run(config, std::move(hooks),
                    front::System{
                        .hand_over = hand_over,
                        .prepare = prepare,
                        .started = started,
                        .loop = loop,
                        .end = [](const std::vector<std::pair<std::string, front::Handle>>& windows,
                                  bool) { tear_down(windows); },
                        .exit = [](int code) { ExitProcess(static_cast<UINT>(code)); },
                    });
}

void quit(int exit_code) {
  if (front::on_main_thread()) {
    PostQuitMessage(exit_code);
    return;
  }
  front::post([exit_code] { PostQuitMessage(exit_code); });
}

// Desktop composition is always on since Windows 8: clear pixels show what lies below.
bool compositing() { return true; }

void watch_compositing(std::function<void(bool)>) {}

void show_message(const std::string& title, const std::string& text) {
  // No owner window: the message must show even when none of the program's windows exists.
  MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(title).c_str(),
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace platform::app
