#include "platform/files.h"

#include <windows.h>

#include <system_error>

#include "platform/win32/error_facts.h"
#include "platform/win32/wide.h"

namespace platform {

void make_private_folder(const std::filesystem::path& folder) {
  // The profile folders already belong to the user alone.
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
}

bool append_shared(const std::filesystem::path& file, std::string_view bytes) {
  HANDLE handle = CreateFileW(file.wstring().c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
    done += written;
  }
  CloseHandle(handle);
  return true;
}

util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through: the rename is on disk when this returns, not only in the cache.
  if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return win32::failure("MoveFileEx", GetLastError());
}

void write_stderr(std::string_view text) {
  // A GUI process has no standard error unless one was handed to it.
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace platform
