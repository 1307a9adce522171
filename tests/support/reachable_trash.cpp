/*
 * Prepares the trash in the constructor and undoes just that preparation in the destructor. made_
 * and limit_key_ record what was really changed; while they are empty the destructor touches
 * nothing.
 */
#include "support/reachable_trash.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <glib.h>
#endif

namespace velorin::test {

ReachableTrash::ReachableTrash() {
#ifdef _WIN32
  wchar_t temp[MAX_PATH + 1] = {};
  wchar_t root[MAX_PATH + 1] = {};
  wchar_t volume[64] = {};
  if (GetTempPathW(MAX_PATH, temp) == 0 || !GetVolumePathNameW(temp, root, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(root, volume, 64))
    return;
  const std::wstring name(volume);
  const auto open = name.find(L'{');
  const auto close = name.find(L'}');
  if (open == std::wstring::npos || close == std::wstring::npos || close < open) return;
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\" +
                           name.substr(open, close - open + 1);
  DWORD value = 0;
  DWORD size = sizeof value;
  // A limit that is already set stays, and limit_key_ stays empty so that the destructor does not
  // delete it.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"MaxCapacity", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
      ERROR_SUCCESS)
    return;
  value = 1024;  // MiB
  if (RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"MaxCapacity", REG_DWORD, &value, sizeof value) == ERROR_SUCCESS)
    limit_key_ = key;
#else
  // The data folder lies under the home in every test that sets them; make both again when gone.
  for (const char* folder : {g_get_home_dir(), g_get_user_data_dir()}) {
    std::error_code error;
    std::filesystem::path missing;
    // Climbs to the topmost missing folder: for /t/home/data with just /t present, missing ends as
    // /t/home.
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, error); p = p.parent_path()) {
      missing = p;
      // The parent of a root is the root itself, which would loop forever.
      if (p == p.parent_path()) break;
    }
    if (missing.empty()) continue;
    std::filesystem::create_directories(folder, error);
    if (made_.empty()) made_ = missing;
  }
#endif
}

ReachableTrash::~ReachableTrash() {
#ifdef _WIN32
  if (!limit_key_.empty()) RegDeleteKeyValueW(HKEY_CURRENT_USER, limit_key_.c_str(), L"MaxCapacity");
#endif
  if (made_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(made_, ignored);
}

}  // namespace velorin::test
