#include "platform/http_download.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::string describe(DWORD code) {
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

util::Status failed() { return util::fail(describe(GetLastError())); }

int clamp_ms(std::chrono::milliseconds value) {
  return static_cast<int>(std::clamp<long long>(value.count(), 1, 0x7fffffff));
}

}  // namespace

// A session of its own per download: no shared settings with the backend's client.
util::Status http_download(const DownloadRequest& request, const DownloadSink& sink) {
  Handle session(WinHttpOpen(L"Velorin", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr)
    session.h = WinHttpOpen(L"Velorin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.h == nullptr) return failed();

  std::wstring url = win32::widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return failed();
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (connection.h == nullptr) return failed();
  Handle req(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (req.h == nullptr) return failed();
  DWORD redirects = static_cast<DWORD>(std::max(request.max_redirects, 0));
  WinHttpSetOption(req.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  const int head = clamp_ms(request.head_timeout);
  WinHttpSetTimeouts(req.h, 0, clamp_ms(request.connect_timeout), head, head);

  if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return failed();
  if (!WinHttpReceiveResponse(req.h, nullptr)) return failed();
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failed();
  if (status >= 400) return util::fail("HTTP status " + std::to_string(status));

  const auto deadline = std::chrono::steady_clock::now() + request.body_timeout;
  std::vector<char> buffer(65536);
  std::uint64_t received = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return util::fail("timed out receiving the response body");
    DWORD receive = static_cast<DWORD>(clamp_ms(left));
    WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
    DWORD read = 0;
    if (!WinHttpReadData(req.h, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) return failed();
    if (read == 0) return {};
    received += read;
    if (received > request.max_bytes) return util::fail("response larger than " + std::to_string(request.max_bytes) + " bytes");
    if (auto written = sink(buffer.data(), read); !written.ok()) return written;
  }
}

}  // namespace platform
