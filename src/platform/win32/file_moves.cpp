#include "platform/file_moves.h"

#include <windows.h>
// After windows.h, which they build on.
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/win32/recycle_bin.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// The current user's folder name inside each drive's Recycle Bin: the user's SID.
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring result;
  DWORD size = 0;
  // This first call has no buffer and only reports the size needed; the second one fills the
  // buffer.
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

// Without a SID there is no folder name to build, so the list is empty and the trash looks empty
// too.
std::vector<std::filesystem::path> recycle_folders() {
  std::vector<std::filesystem::path> folders;
  const std::wstring sid = user_sid();
  if (sid.empty()) return folders;
  wchar_t drives[512] = {};
  const DWORD length = GetLogicalDriveStringsW(511, drives);
  // The answer is a row of terminated strings, such as "C:\" and "D:\", so each step skips one
  // string and its terminator.
  for (const wchar_t* drive = drives; drive < drives + length && *drive != 0; drive += wcslen(drive) + 1) {
    if (GetDriveTypeW(drive) != DRIVE_FIXED) continue;
    folders.push_back(std::filesystem::path(drive) / L"$Recycle.Bin" / sid);
  }
  return folders;
}

// A DWORD of the registry, or nothing when it is not set.
std::optional<DWORD> registry_dword(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// The bytes of a file, or of a folder's contents added up (links and junctions inside
// are not followed: the bin takes the link, not its target). Stops counting past `enough`.
std::uint64_t item_size(const std::filesystem::path& path, std::uint64_t enough) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // An item whose attributes cannot be read counts as 0 bytes, as does a folder that cannot be
  // listed.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return 0;
  std::uint64_t total = 0;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((path / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  // The loop ends as soon as the total passes the limit, so a larger result only says "too big"
  // and is not the full size.
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The subfolder gets only what is left of the limit: with 100 allowed and 30 counted, it may
      // stop once it passes 70.
      total += item_size(path / name, enough - std::min(total, enough));
    } else {
      total += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  } while (total <= enough && FindNextFileW(search, &found));
  FindClose(search);
  return total;
}

constexpr wchar_t kBinSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket";
constexpr wchar_t kExplorerPolicies[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

win32::RecycleFacts recycle_facts(const std::filesystem::path& path) {
  win32::RecycleFacts facts;
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) {
    // A path whose volume cannot be found is treated as not on a fixed drive, and the other facts
    // keep their defaults.
    facts.fixed_drive = false;
    return facts;
  }
  facts.fixed_drive = GetDriveTypeW(root) == DRIVE_FIXED;
  // The policy counts when either the user's or the machine's hive sets it.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (registry_dword(hive, kExplorerPolicies, L"NoRecycleFiles").value_or(0) != 0) facts.turned_off_by_policy = true;
  }
  // Each drive's bin has its own settings under its volume's GUID; older systems keep one
  // setting for all drives.
  std::optional<DWORD> nuke = registry_dword(HKEY_CURRENT_USER, kBinSettings, L"NukeOnDelete");
  wchar_t volume[64] = {};
  if (GetVolumeNameForVolumeMountPointW(root, volume, 64)) {
    const std::wstring name(volume);
    const auto open = name.find(L'{');
    const auto close = name.find(L'}');
    if (open != std::wstring::npos && close != std::wstring::npos && close > open) {
      // The key name is the GUID with its braces, cut from a volume name of the form
      // \\?\Volume{...}\.
      const std::wstring key = std::wstring(kBinSettings) + L"\\Volume\\" + name.substr(open, close - open + 1);
      // The drive's own value wins over the shared one, even when it is 0; when it is not set, the
      // shared one stays.
      if (const auto own = registry_dword(HKEY_CURRENT_USER, key, L"NukeOnDelete")) nuke = own;
      if (const auto capacity = registry_dword(HKEY_CURRENT_USER, key, L"MaxCapacity")) facts.capacity_mib = *capacity;
    }
  }
  facts.delete_at_once = nuke.value_or(0) != 0;
  // Measuring a folder means walking its whole tree, so it is done only when there is a capacity
  // to compare with.
  if (facts.capacity_mib) facts.item_size = item_size(path, *facts.capacity_mib * 1024u * 1024u);
  return facts;
}

}  // namespace

util::Status copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileW with fail-if-exists creates the destination exclusively.
  if (CopyFileW(from.c_str(), to.c_str(), TRUE)) return {};
  return util::fail(win32::error_text(GetLastError()));
}

// Builds "volume serial:file index", with the two index halves joined: high 1 and low 5 give
// 4294967301. The flags let a folder be opened, and make a link yield its own identity, not that
// of its target.
std::optional<std::string> file_identity(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!read) return std::nullopt;
  const unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

// With no flags the move fails when the target exists, and also when a file would have to be
// copied to another volume.
util::Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return util::fail(win32::error_text(GetLastError()));
}

bool is_trashed_from(const TrashItem& item, const std::filesystem::path& path) {
  return win32::same_recycled_path(item.original, path);
}

TrashObstacle trash_obstacle(const std::filesystem::path& path) {
  return win32::recycle_obstacle(recycle_facts(path));
}

// The facts are gathered afresh here, so an obstacle that arose after a caller asked
// trash_obstacle still stops the delete.
util::Status move_to_trash(const std::filesystem::path& path) {
  const win32::RecycleFacts facts = recycle_facts(path);
  if (win32::recycle_obstacle(facts) != TrashObstacle::none) return util::fail(win32::error_text(ERROR_NOT_SUPPORTED));
  // Without a limit to compare the item with, only the shell's own word that it will
  // recycle the item lets the delete go.
  return win32::recycle(path, facts.capacity_mib.has_value());
}

// Each deleted item is a pair in the Recycle Bin: $I… holds its former path and deletion
// time, $R… (same suffix) its content.
util::Result<std::vector<TrashItem>> list_trash() {
  std::vector<TrashItem> items;
  for (const auto& folder : recycle_folders()) {
    auto found = win32::list_recycle_folder(folder);
    items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  // Oldest deletions come first; items with equal times keep the order in which the folders gave
  // them.
  std::stable_sort(items.begin(), items.end(),
                   [](const TrashItem& a, const TrashItem& b) { return a.deleted_at < b.deleted_at; });
  return items;
}

// Turns $IABC123.txt into $RABC123.txt in the same folder. An id whose file name does not start
// with $I, or has nothing after it, gives an empty path, which restore_from_trash reports as an
// invalid parameter.
std::filesystem::path trashed_content(const TrashItem& item) {
  const std::filesystem::path info = win32::widen(item.id);
  std::wstring content_name = info.filename().wstring();
  if (content_name.size() < 3 || content_name.compare(0, 2, L"$I") != 0) return {};
  content_name[1] = L'R';
  return info.parent_path() / content_name;
}

util::Status restore_from_trash(const TrashItem& item) {
  const auto content = trashed_content(item);
  if (content.empty()) return util::fail(win32::error_text(ERROR_INVALID_PARAMETER));
  const std::filesystem::path info = win32::widen(item.id);
  std::error_code error;
  // An error here is not checked: if the folder is still missing, the rename below fails and
  // reports it.
  std::filesystem::create_directories(item.original.parent_path(), error);
  if (auto moved = rename_no_replace(content, item.original); !moved) return moved;
  // The record goes only after the content is back in place; after a failed rename the pair stays
  // whole and can still be listed.
  DeleteFileW(info.c_str());
  return {};
}

}  // namespace platform
