#include "platform/private_files.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace platform {
// The folder sits in the user's own temporary folder, whose access list already
// admits only the user; what is checked here is that nothing redirects it.
util::Result<std::filesystem::path> private_folder(const std::filesystem::path& base, std::string_view name) {
  const auto folder = base / util::path_from_utf8(name);
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return util::fail(win32::error_text(GetLastError()));
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return util::fail(util::path_to_utf8(folder) + " : pas un dossier ordinaire");
  return folder;
}

std::filesystem::path temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L".");
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace platform
