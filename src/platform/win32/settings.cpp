#include "platform/settings.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform::settings {
namespace {

constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The raw bytes and type of one value; the buffer starts at 2048 bytes and grows while the
// system answers ERROR_MORE_DATA. Types above REG_QWORD count as unreadable.
bool read_raw(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& bytes) {
  bytes.assign(2048, 0);
  for (;;) {
    DWORD size = static_cast<DWORD>(bytes.size());
    const LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
    if (status == ERROR_MORE_DATA) {
      bytes.resize(size > bytes.size() ? size : bytes.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS || type > REG_QWORD) return false;
    bytes.resize(size);
    return true;
  }
}

void broadcast(const wchar_t* area) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG, 500,
                      &answer);
}

}  // namespace

bool available(const Setting&) { return true; }

std::optional<std::uint32_t> read_number(const Setting& setting) {
  if (setting.values.empty()) return std::nullopt;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, win32::widen(setting.key).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  std::vector<BYTE> bytes;
  const bool read = read_raw(key, win32::widen(setting.values.front()), type, bytes);
  RegCloseKey(key);
  if (!read || bytes.size() != 4) return std::nullopt;
  if (type == REG_DWORD) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }
  if (type == REG_DWORD_BIG_ENDIAN) {
    return static_cast<std::uint32_t>(bytes[3]) | static_cast<std::uint32_t>(bytes[2]) << 8 |
           static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[0]) << 24;
  }
  return std::nullopt;
}

util::Status write_number(const Setting& setting, std::uint32_t number) {
  HKEY key = nullptr;
  const LSTATUS opened = RegCreateKeyExW(HKEY_CURRENT_USER, win32::widen(setting.key).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) return util::fail(win32::error_text(static_cast<unsigned long>(opened)));
  const BYTE data[4] = {static_cast<BYTE>(number & 0xFF), static_cast<BYTE>((number >> 8) & 0xFF),
                        static_cast<BYTE>((number >> 16) & 0xFF), static_cast<BYTE>((number >> 24) & 0xFF)};
  for (const auto& value : setting.values) {
    const LSTATUS status = RegSetValueExW(key, win32::widen(value).c_str(), 0, REG_DWORD, data, sizeof data);
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return util::fail(win32::error_text(static_cast<unsigned long>(status)));
    }
  }
  // Running programs re-read the colours on "ImmersiveColorSet" and Explorer's view
  // options on "ShellState"; hung windows are skipped.
  broadcast(setting.key == kPersonalize ? L"ImmersiveColorSet" : L"ShellState");
  RegCloseKey(key);
  return {};
}

}  // namespace platform::settings
