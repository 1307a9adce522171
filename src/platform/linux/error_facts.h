#pragma once
// A failed system call as an error: the call, errno and the system's text, with the kind
// that callers tell apart (a full disk, a missing file, a refusal).
#include <cerrno>
#include <cstring>

#include "util/result.h"

namespace platform::linux_errors {

inline util::ErrorKind kind_of(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT: return util::ErrorKind::disk_full;
    case ENOENT: return util::ErrorKind::not_found;
    case EACCES:
    case EPERM: return util::ErrorKind::refused;
    default: return util::ErrorKind::failed;
  }
}

// `code` is errno as the call left it (read it before any other call can change it).
inline util::Error failure(const char* call, int code) {
  return util::fail_call(call, code, std::strerror(code), kind_of(code));
}

}  // namespace platform::linux_errors
