#include "platform/monitors.h"

#include <windows.h>
#include <shellscalingapi.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/win32/monitor_watch.h"
#include "util/threads.h"

#include "util/kept.h"

namespace platform {
namespace {

struct Entry {
  HMONITOR handle = nullptr;
  MonitorInfo info;
};

std::optional<MonitorInfo> read_info(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;  // 40
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
  MonitorInfo result;
  result.left = info.rcMonitor.left;
  result.top = info.rcMonitor.top;
  result.right = info.rcMonitor.right;
  result.bottom = info.rcMonitor.bottom;
  result.dpi = dpi_x;
  return result;
}

// The monitors in EnumDisplayMonitors order, each with its rectangle and DPI.
std::vector<Entry> read_monitors_now() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<Entry> entries;
  for (const HMONITOR handle : handles)
    if (auto info = read_info(handle)) entries.push_back({handle, *info});
  return entries;
}

constexpr wchar_t kWatchClass[] = L"Velorin.DisplayWatch";

std::atomic<std::uint64_t>& changes() {
  static auto* count = new std::atomic<std::uint64_t>(0);  // outlives every thread
  return *count;
}

LRESULT CALLBACK watch_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DISPLAYCHANGE:
      win32::monitors_changed();
      return 0;
    case WM_DPICHANGED:
      // The window is never shown: nothing to resize, only the list to read again.
      win32::monitors_changed();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// A top-level window (message-only windows get no broadcasts), never shown, on a thread
// of its own that sleeps in GetMessage while the layout stays as it is.
HWND start_watch() {
  static HWND window = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::mutex lock;
    std::condition_variable made;
    bool done = false;
    HWND created = nullptr;
    util::spawn("display_watch", [&lock, &made, &done, &created] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = watch_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kWatchClass;
      HWND hwnd = nullptr;
      if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWatchClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
      {
        std::lock_guard<std::mutex> guard(lock);
        created = hwnd;
        done = true;
      }
      made.notify_all();
      if (hwnd == nullptr) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    });
    std::unique_lock<std::mutex> guard(lock);
    made.wait(guard, [&done] { return done; });
    window = created;
  });
  return window;
}

// The kept list, read again only after a reported change.
std::vector<Entry> read_monitors() {
  if (start_watch() == nullptr) return read_monitors_now();
  static util::Kept<std::vector<Entry>> kept;
  return kept.get(changes().load(), [] { return read_monitors_now(); });
}

}  // namespace

namespace win32 {

void monitors_changed() { changes().fetch_add(1); }

std::uint64_t monitor_changes() { return changes().load(); }

HWND display_watch_window() { return start_watch(); }

}  // namespace win32

std::vector<MonitorHandle> list_monitors() {
  std::vector<MonitorHandle> handles;
  for (const Entry& entry : read_monitors()) handles.push_back(reinterpret_cast<MonitorHandle>(entry.handle));
  return handles;
}

std::optional<MonitorInfo> monitor_info(MonitorHandle handle) {
  const HMONITOR monitor = reinterpret_cast<HMONITOR>(handle);
  for (const Entry& entry : read_monitors())
    if (entry.handle == monitor) return entry.info;
  // A handle from before the last change: ask the system, which knows it or not.
  return read_info(monitor);
}

std::optional<Point> cursor_position() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

// GetCursorPos is a cheap local call here: the tracker keeps asking.
bool pointer_motion_events() { return false; }

bool wait_pointer_moved(std::chrono::milliseconds) { return false; }

}  // namespace platform
