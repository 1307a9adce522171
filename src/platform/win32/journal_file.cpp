/*
 * Appends lines to a journal that several processes may write at once. append_line_exclusive takes
 * a lock, shows the caller the end of the file, writes the line the caller makes from it and
 * flushes before unlocking. A failed write is cut off again, so the journal does not keep half a
 * line.
 */
#include "platform/journal_file.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// Creates the file if it is missing. A link at this path is opened as itself and not followed. The
// caller closes the handle.
HANDLE open_for_append(const std::filesystem::path& file) {
  // Without FILE_WRITE_DATA every write lands at the end of the file.
  return CreateFileW(file.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The writers' lock is one byte far past any real content, so that readers of the
// journal are never held up by it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

util::Status make_private_dirs(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return util::fail(error.message());
  return {};
}

util::Status append_line_exclusive(const std::filesystem::path& file,
                                   const std::function<std::string(std::string_view tail)>& make_line) {
  HANDLE handle = open_for_append(file);
  if (handle == INVALID_HANDLE_VALUE) return util::fail(win32::error_text(GetLastError()));
  OVERLAPPED lock_at{};
  lock_at.OffsetHigh = kLockOffsetHigh;
  // Waits until the lock is free, as no fail-at-once flag is given. The unlock below must name the
  // same byte.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at)) {
    const DWORD code = GetLastError();
    CloseHandle(handle);
    return util::fail(win32::error_text(code));
  }
  util::Status status;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    status = util::fail(win32::error_text(GetLastError()));
  } else {
    // At most the last 64 KiB are read: a file of 100000 bytes is read from 34464. The tail can
    // therefore begin in the middle of a line.
    const LONGLONG from = size.QuadPart > 65536 ? size.QuadPart - 65536 : 0;
    std::string tail(static_cast<std::size_t>(size.QuadPart - from), '\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!tail.empty() && !ReadFile(handle, tail.data(), static_cast<DWORD>(tail.size()), &got, &at)) got = 0;
    tail.resize(got);
    // Called with the lock held, so no other writer using this lock can add a line between the
    // tail seen and the line written.
    const std::string line = make_line(tail);
    DWORD written = 0;
    if (!WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
      // Saved before the truncation below can change it. A short write may leave no error code,
      // which is then reported as a full disk.
      const DWORD code = GetLastError();
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile = size;
      SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end);
      status = util::fail(win32::error_text(code == 0 ? ERROR_DISK_FULL : code));
    } else if (!FlushFileBuffers(handle)) {
      // On disk before the change it announces is made.
      status = util::fail(win32::error_text(GetLastError()));
    }
  }
  UnlockFileEx(handle, 0, 1, 0, &lock_at);
  CloseHandle(handle);
  return status;
}

util::Status check_appendable(const std::filesystem::path& file) {
  HANDLE handle = open_for_append(file);
  if (handle == INVALID_HANDLE_VALUE) return util::fail(win32::error_text(GetLastError()));
  CloseHandle(handle);
  return {};
}

}  // namespace platform
