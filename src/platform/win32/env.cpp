/*
 * Reads and sets environment variables, finds the program's own path and turns system error codes
 * into text. Callers see narrow strings while the system calls take wide ones, so text is
 * converted on the way in and out. Both lookups try a buffer and enlarge it until the answer fits.
 */
#include "platform/env.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

namespace win32 {
std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Without a system message the text is the number itself, such as "error 12345".
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}
}  // namespace win32

std::optional<std::string> env_var(const std::string& name) {
  const std::wstring wide_name = win32::widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // A result of zero can mean an empty value or a missing variable, and only the last error
    // tells them apart, so a stale one is cleared first.
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success n leaves out the terminator; when the buffer is too small, n is the size needed
    // including it. A value of 299 characters first gives 300, then 299 in the next round.
    if (n < buffer.size()) {
      const std::u16string value(reinterpret_cast<const char16_t*>(buffer.data()), n);
      if (!util::utf16_is_valid(value)) return std::nullopt;
      return util::utf16_to_utf8(value);
    }
    buffer.resize(n);
  }
}

void set_env_var(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = win32::widen(name);
  if (value) {
    SetEnvironmentVariableW(wide_name.c_str(), win32::widen(*value).c_str());
  } else {
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  }
}

// Windows has no other source for the data folders than LOCALAPPDATA and APPDATA.
std::optional<std::filesystem::path> default_local_base() { return std::nullopt; }
std::optional<std::filesystem::path> default_roaming_base() { return std::nullopt; }

// The menu is reached through the tray icon there, never through a typed command.
bool program_on_path(const std::string&) { return false; }

std::optional<std::filesystem::path> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A path that was cut off returns the whole buffer size, so only a smaller n is complete; the
    // buffer grows from 260 to 520 and so on.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
