/*
 * Copies pixels of the Windows screen through GDI, describes a window by its title, program and
 * frame, and writes files under fresh names in a folder the caller gives. read_screen lends its
 * callback a view of the buffer that copy_screen fills, so the pixels last only as long as that
 * callback. await_windows_gone polls the system and reports what is still visible when its time is
 * up. Between calls only a looked-up system function and the counter behind the file names are
 * kept.
 */
#include "platform/screen.h"

#include <windows.h>
#include <dwmapi.h>

#include <atomic>
#include <string>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// The invariant locale gives one program the same name whatever the user's language. When the
// mapping fails, the text comes back with its case unchanged instead of being lost.
std::string lower_case(const std::wstring& text) {
  // LCMapStringEx treats a source length of 0 as an error, so empty text is answered first.
  if (text.empty()) return {};
  std::wstring lower(text.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.c_str(), static_cast<int>(text.size()),
                              lower.data(), static_cast<int>(lower.size()), nullptr, nullptr, 0);
  if (n <= 0) return win32::narrow(text);
  lower.resize(static_cast<std::size_t>(n));
  return win32::narrow(lower);
}

std::string program_file_of(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return {};
  // The limited right is enough for QueryFullProcessImageNameW, and Windows grants it for more
  // processes than the full query right.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  // A path that does not fit in 1024 characters makes the query fail, and the name is then empty.
  std::wstring path(1024, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path.data(), &size);
  CloseHandle(process);
  if (!ok) return {};
  // On success the call has replaced size with the length without the terminator, so this cuts off
  // the unused zeros before the search for a slash.
  path.resize(size);
  const auto slash = path.find_last_of(L"\\/");
  return lower_case(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

std::optional<ScreenArea> frame_of(HWND window) {
  RECT rect{};
  // The frame as drawn, without the invisible resize borders and shadows that GetWindowRect counts.
  if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect)) &&
      !GetWindowRect(window, &rect))
    return std::nullopt;
  // RECT's right and bottom lie just outside the area, so plain differences are the sizes: left
  // 100 and right 500 give a width of 400.
  return ScreenArea{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// The program's windows are left out of every copy by the system (their display affinity), so
// nothing has to be heard of the screen here.
void watch_screen() {}

// Returns as soon as none of the windows is visible, or at the limit with the areas of those that
// still are. A window already destroyed counts as gone, because IsWindowVisible answers false for
// it. The areas passed as second argument play no part here.
ScreenLeftovers await_windows_gone(const std::vector<std::uintptr_t>& windows, const std::vector<ScreenArea>&,
                                   std::chrono::milliseconds limit) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ScreenLeftovers left;
    for (const auto handle : windows) {
      const HWND window = reinterpret_cast<HWND>(handle);
      RECT rect{};
      if (IsWindowVisible(window) && GetWindowRect(window, &rect))
        left.areas.push_back({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
    }
    left.still_shown = !left.areas.empty();
    // The clock is read after the windows are checked, so even a limit of zero gives one full look
    // at them.
    if (!left.still_shown || std::chrono::steady_clock::now() >= end) return left;
    Sleep(5);
  }
}

// Nothing is kept between copies here: a memory context and a bitmap cost little to make.
void forget_screen_pixels() {}
void release_screen_copies() {}

// The screen is copied into a bitmap first, then the bitmap's rows are read into memory. Failures
// after GetDC are only recorded on the way, so that a single cleanup path frees the GDI objects
// before the outcome is judged.
util::Result<ScreenPixels> copy_screen(const ScreenArea& area) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return util::fail("GetDC : pas d'accès à l'écran", util::ErrorKind::refused);
  HDC memory = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen context: a new memory context holds a monochrome
  // bitmap, and one made to match that would lose the colours.
  HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(screen, area.width, area.height) : nullptr;
  HGDIOBJ old = bitmap != nullptr ? SelectObject(memory, bitmap) : nullptr;
  // CAPTUREBLT copies layered (transparent) windows too, the ghost's own among them.
  const BOOL copied = bitmap != nullptr && BitBlt(memory, 0, 0, area.width, area.height, screen, area.x, area.y,
                                                  SRCCOPY | CAPTUREBLT);
  // Read before the cleanup calls below, which could replace the thread's last error.
  const DWORD copy_error = copied ? 0 : GetLastError();
  ScreenPixels pixels;
  pixels.width = static_cast<std::uint32_t>(area.width);
  pixels.height = static_cast<std::uint32_t>(area.height);
  int lines = 0;
  if (copied) {
    // Four bytes a pixel, so rows need no padding: 1920 by 1080 takes 8,294,400 bytes. The cast
    // comes first so that the product is computed in size_t rather than in 32 bits.
    pixels.bgrx.resize(std::size_t(pixels.width) * pixels.height * 4);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = area.width;
    info.bmiHeader.biHeight = -area.height;  // rows top first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (old != nullptr) SelectObject(memory, old);  // GetDIBits wants the bitmap out of any context
    old = nullptr;
    lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(area.height), pixels.bgrx.data(), &info, DIB_RGB_COLORS);
  }
  // A bitmap still selected into a context cannot be deleted, so the old one goes back first.
  // After a successful copy this has already been done and old is null.
  if (old != nullptr) SelectObject(memory, old);
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied) return util::fail_call("BitBlt", copy_error, win32::error_text(copy_error));
  // GetDIBits returns the number of rows it read; with fewer than asked, the rest of the buffer
  // would still be zeros.
  if (lines != area.height) return util::fail("copie d'écran incomplète", util::ErrorKind::malformed);
  return pixels;
}

// On failure the callback is not run and the error is passed on.
util::Result<void> read_screen(const ScreenArea& area, const std::function<void(const ScreenView&)>& use) {
  auto pixels = copy_screen(area);
  if (!pixels) return std::move(pixels).failure();
  // The view points into the local pixels, so the callback must not keep it after returning. The
  // third value is the length of a row in bytes: 7680 for a width of 1920.
  use({pixels->width, pixels->height, std::size_t{pixels->width} * 4, pixels->bgrx.data()});
  return {};
}

// Only a null or dead handle gives no result. A title, program or frame that cannot be read is
// left empty while the others are still filled in.
std::optional<WindowDetails> window_details(std::uintptr_t handle) {
  HWND window = reinterpret_cast<HWND>(handle);
  if (window == nullptr || !IsWindow(window)) return std::nullopt;
  WindowDetails result;
  // The 512 characters include the terminator, so a title longer than 511 is cut.
  wchar_t title[512] = {};
  const int n = GetWindowTextW(window, title, 512);
  if (n > 0) result.title = win32::narrow(std::wstring_view(title, static_cast<std::size_t>(n)));
  result.program_file = program_file_of(window);
  result.frame = frame_of(window);
  return result;
}

util::Result<std::filesystem::path> private_picture_folder() {
  // The user's own temporary folder (GetTempPath2W where the system has it).
  using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time because older systems do not export it, and naming it directly would
  // keep the program from starting there. The static makes the lookup happen once.
  static const auto temp_path2 = reinterpret_cast<TempPath2>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = temp_path2 != nullptr ? temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH + 1) return util::fail(win32::error_text(GetLastError()));
  return std::filesystem::path(std::wstring(buffer, n));
}

// Names are made of the prefix, the process id, a counter and the suffix: "shot-", process 4120,
// count 7 and ".png" give shot-4120-7.png. The counter is atomic, so two threads never draw the
// same number.
util::Result<std::filesystem::path> write_private_file(const std::filesystem::path& folder, std::string_view prefix,
                                                       std::string_view suffix, std::string_view bytes) {
  static std::atomic<std::uint64_t> counter{0};
  HANDLE file = INVALID_HANDLE_VALUE;
  std::filesystem::path path;
  DWORD error = 0;
  for (int attempt = 0; attempt < 1000 && file == INVALID_HANDLE_VALUE; ++attempt) {
    path = folder / win32::widen(std::string(prefix) + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + std::string(suffix));
    // CREATE_NEW never opens what is already there, a planted link included.
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      // Only a name already taken is worth another try with the next number; a missing folder or a
      // denied access would fail the same way each time.
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return util::fail(win32::narrow(path.wstring()) + " : " + win32::error_text(error));
  // Written through a buffer of 8192 bytes at a time.
  std::size_t done = 0;
  // A name taken on an earlier attempt leaves its code here, which would make a good write look
  // like a failure below.
  error = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(8192, bytes.size() - done));
    DWORD written = 0;
    // A write that succeeds with zero bytes would leave done where it is and loop for ever, so it
    // ends the loop as an error.
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      if (error == 0) error = ERROR_WRITE_FAULT;
      break;
    }
    done += written;
  }
  // A failure to close counts too, but it does not hide an earlier write error.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error != 0) {
    // A partly written file is not left behind. This has to follow CloseHandle, since the file was
    // opened without sharing and could not be deleted while open.
    DeleteFileW(path.c_str());
    return util::fail(win32::narrow(path.wstring()) + " : " + win32::error_text(error));
  }
  return path;
}

}  // namespace platform
