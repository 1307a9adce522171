#pragma once
// What the request transport and the streamed download share on Windows: WinHTTP handles,
// the system's text for an error code, sessions, and the parts of a URL.
#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>

#include "platform/win32/wide.h"

namespace platform::winhttp {

struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

inline std::string describe(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    message = win32::narrow(std::wstring_view(text, n));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
  }
  if (text != nullptr) LocalFree(text);
  if (message.empty()) message = "WinHTTP error " + std::to_string(code);
  return message;
}

// Whether a failed call ran out of time: WinHTTP's own code, or the socket's
// (WSAETIMEDOUT, 10060), which some WinHTTP builds hand on as it is.
inline bool timed_out(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == 10060; }

// A new session with the system's proxy settings; older systems lack the automatic mode.
inline HINTERNET open_session() {
  HINTERNET h = WinHttpOpen(L"Velorin", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (h == nullptr)
    h = WinHttpOpen(L"Velorin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return h;
}

struct Target {
  std::wstring host;
  std::wstring path;  // with the query; "/" when empty
  INTERNET_PORT port = 0;
  bool secure = false;
};

// Nothing when WinHTTP cannot read the URL (GetLastError says why).
inline std::optional<Target> crack(const std::string& text) {
  const std::wstring url = win32::widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

}  // namespace platform::winhttp
