/*
 * Finds the real place behind a path, even when its last parts do not exist yet, and tells whether
 * links lie on the way. where_path_leads climbs to the nearest existing ancestor, checks each step
 * down to it for links, has Windows resolve that ancestor through an open handle and puts the
 * absent parts back on.
 */
#include "platform/links.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <winioctl.h>

#include <string>
#include <vector>

#include "platform/win32/reparse.h"
#include "platform/win32/wide.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns one file handle and closes it on scope exit; copying is barred because two owners would
// close it twice. CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so that is the
// test.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (ok()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Whether a reparse point stands for another place. Its data decides; when the data
// cannot be read or makes no sense it counts as a link, the cautious answer (wine shows
// its Unix links as reparse points without data).
bool leads_elsewhere(const fs::path& item) {
  // Access 0 is enough to query the reparse data. The two flags open the link itself and allow
  // directories.
  Handle handle(CreateFileW(item.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.ok()) return true;
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &size, nullptr)) {
    return true;
  }
  const auto point = win32::read_reparse_point(std::string_view(buffer.data(), size));
  return !point || point->leads_elsewhere;
}

bool is_link_item(const fs::path& item) {
  const DWORD attributes = GetFileAttributesW(item.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         leads_elsewhere(item);
}

// "\\?\C:\x" is "C:\x", "\\?\UNC\server\share" is "\\server\share".
std::wstring without_long_prefix(std::wstring text) {
  // The longer prefix must be tried first, as the shorter one matches it too and would leave
  // "UNC\server\share".
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + text.substr(8);
  if (text.rfind(L"\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

}  // namespace

util::Result<PathLead> where_path_leads(const fs::path& path) {
  PathLead lead;
  fs::path probe = path.lexically_normal();
  fs::path tail;
  for (;;) {
    // Attributes are read without following a final link, so a link whose target is gone still
    // counts as existing. If only C:\a exists, C:\a\b\new.txt ends with probe C:\a and tail
    // b\new.txt.
    if (GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    if (!probe.has_relative_path() || probe.parent_path() == probe)
      return util::fail(win32::error_text(GetLastError()));
    tail = tail.empty() ? probe.filename() : probe.filename() / tail;
    probe = probe.parent_path();
  }
  lead.is_link = is_link_item(probe);
  fs::path walked;
  for (const auto& part : probe) {
    walked /= part;
    if (walked.has_relative_path() && is_link_item(walked)) lead.through_link = true;
  }
  // Opened following every link and junction: the handle is the place itself.
  Handle handle(CreateFileW(probe.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.ok()) {
    const DWORD error = GetLastError();
    if (lead.through_link && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                              error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_CANT_ACCESS_FILE)) {
      // The link is there but its target is not: this is an answer and not an error, and real
      // stays the path as given.
      lead.dangling = true;
      lead.real = path;
      return lead;
    }
    return util::fail(win32::error_text(error));
  }
  std::wstring final_name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle.get(), final_name.data(),
                                                   static_cast<DWORD>(final_name.size()), VOLUME_NAME_DOS);
    if (length == 0) return util::fail(win32::error_text(GetLastError()));
    // On success the length leaves out the terminator and is below the buffer size. Otherwise it
    // is the size needed, so a buffer of 260 told 300 grows to 301 and the call is repeated.
    if (length < final_name.size()) {
      final_name.resize(length);
      break;
    }
    final_name.resize(length + 1);
  }
  const fs::path real(without_long_prefix(final_name));
  lead.real = tail.empty() ? real : real / tail;
  return lead;
}

}  // namespace platform
