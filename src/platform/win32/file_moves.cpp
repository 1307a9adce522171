#include "platform/file_moves.h"

#include <windows.h>
// After windows.h, which they build on.
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// The current user's folder name inside each drive's Recycle Bin: the user's SID.
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring result;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

std::vector<std::filesystem::path> recycle_folders() {
  std::vector<std::filesystem::path> folders;
  const std::wstring sid = user_sid();
  if (sid.empty()) return folders;
  wchar_t drives[512] = {};
  const DWORD length = GetLogicalDriveStringsW(511, drives);
  for (const wchar_t* drive = drives; drive < drives + length && *drive != 0; drive += wcslen(drive) + 1) {
    if (GetDriveTypeW(drive) != DRIVE_FIXED) continue;
    folders.push_back(std::filesystem::path(drive) / L"$Recycle.Bin" / sid);
  }
  return folders;
}

template <typename T>
T read_le(const std::string& bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

util::Status copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileW with fail-if-exists creates the destination exclusively.
  if (CopyFileW(from.c_str(), to.c_str(), TRUE)) return {};
  return util::fail(win32::error_text(GetLastError()));
}

util::Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return util::fail(win32::error_text(GetLastError()));
}

util::Status move_to_trash(const std::filesystem::path& path) {
  std::wstring from = path.wstring();
  from.push_back(L'\0');  // the list ends with two terminators
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  const int result = SHFileOperationW(&operation);
  if (result != 0) return util::fail(win32::error_text(static_cast<unsigned long>(result)));
  if (operation.fAnyOperationsAborted) return util::fail(win32::error_text(ERROR_CANCELLED));
  return {};
}

// Each deleted item is a pair in the Recycle Bin: $I… holds its former path and deletion
// time, $R… (same suffix) its content.
util::Result<std::vector<TrashItem>> list_trash() {
  std::vector<TrashItem> items;
  for (const auto& folder : recycle_folders()) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::wstring name = it->path().filename().wstring();
      if (name.size() < 3 || name.compare(0, 2, L"$I") != 0) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.size() < 24) continue;
      const auto version = read_le<std::int64_t>(bytes, 0);
      const auto filetime = read_le<std::int64_t>(bytes, 16);
      std::u16string original;
      if (version == 2 && bytes.size() >= 28) {
        const auto chars = read_le<std::uint32_t>(bytes, 24);
        for (std::size_t i = 0; i < chars && 28 + 2 * i + 1 < bytes.size(); ++i)
          original.push_back(read_le<char16_t>(bytes, 28 + 2 * i));
      } else if (version == 1) {
        for (std::size_t i = 0; i < 260 && 24 + 2 * i + 1 < bytes.size(); ++i)
          original.push_back(read_le<char16_t>(bytes, 24 + 2 * i));
      } else {
        continue;
      }
      const auto nul = original.find(u'\0');
      if (nul != std::u16string::npos) original.resize(nul);
      if (original.empty()) continue;
      TrashItem item;
      item.original = std::filesystem::path(std::wstring(original.begin(), original.end())).lexically_normal();
      item.deleted_at = filetime;
      item.id = win32::narrow(it->path().wstring());
      items.push_back(std::move(item));
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const TrashItem& a, const TrashItem& b) { return a.deleted_at < b.deleted_at; });
  return items;
}

util::Status restore_from_trash(const TrashItem& item) {
  const std::filesystem::path info = win32::widen(item.id);
  std::wstring content_name = info.filename().wstring();
  if (content_name.size() < 3 || content_name.compare(0, 2, L"$I") != 0)
    return util::fail(win32::error_text(ERROR_INVALID_PARAMETER));
  content_name[1] = L'R';
  const auto content = info.parent_path() / content_name;
  std::error_code error;
  std::filesystem::create_directories(item.original.parent_path(), error);
  if (auto moved = rename_no_replace(content, item.original); !moved) return moved;
  DeleteFileW(info.c_str());
  return {};
}

}  // namespace platform
