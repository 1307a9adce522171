#pragma once
// A failed system call as an error: the call, GetLastError and the system's text, with
// the kind that callers tell apart (a full disk, a missing file, a refusal).
#include <windows.h>

#include "platform/win32/wide.h"
#include "util/result.h"

namespace platform::win32 {

inline util::ErrorKind kind_of(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return util::ErrorKind::disk_full;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return util::ErrorKind::not_found;
    case ERROR_ACCESS_DENIED: return util::ErrorKind::refused;
    default: return util::ErrorKind::failed;
  }
}

// `code` is GetLastError as the call left it.
inline util::Error failure(const char* call, DWORD code) {
  return util::fail_call(call, code, error_text(code), kind_of(code));
}

}  // namespace platform::win32
