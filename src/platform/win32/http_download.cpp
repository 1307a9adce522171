/*
 * Fetches a URL with GET and passes the body to the caller's sink chunk by chunk, so the whole
 * reply is never gathered in memory here. WinHTTP follows redirects itself, up to the request's
 * limit. Head and body have separate time limits, and the body a size limit as well. An error can
 * come after the sink has taken some chunks, so only a successful status means the body was read
 * to its end.
 */
#include "platform/http_download.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/winhttp_common.h"

namespace platform {
namespace {

using winhttp::Handle;
using winhttp::describe;


util::Error failed(const char* call) {
  // Read first, before another call can overwrite the thread's last error.
  const DWORD code = GetLastError();
  return util::fail_call(call, code, describe(code),
                         winhttp::timed_out(code) ? util::ErrorKind::timed_out : util::ErrorKind::failed);
}

int clamp_ms(std::chrono::milliseconds value) {
  return static_cast<int>(std::clamp<long long>(value.count(), 1, 0x7fffffff));
}

}  // namespace

// A session of its own per download: no shared settings with the backend's client.
util::Status http_download(const DownloadRequest& request, const DownloadSink& sink) {
  Handle session(winhttp::open_session());
  if (session.h == nullptr) return failed("WinHttpOpen");

  const auto target = winhttp::crack(request.url);
  if (!target) return failed("WinHttpCrackUrl");
  const std::wstring& host = target->host;
  const std::wstring& path = target->path;
  const bool secure = target->secure;

  Handle connection(WinHttpConnect(session.h, host.c_str(), target->port, 0));
  if (connection.h == nullptr) return failed("WinHttpConnect");
  Handle req(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (req.h == nullptr) return failed("WinHttpOpenRequest");
  // A negative limit becomes 0; cast directly, -1 would turn into 4294967295 redirects.
  DWORD redirects = static_cast<DWORD>(std::max(request.max_redirects, 0));
  WinHttpSetOption(req.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  const int head = clamp_ms(request.head_timeout);
  // The head limit covers sending and waiting for the reply; the receive part is replaced on each
  // turn of the body loop.
  WinHttpSetTimeouts(req.h, 0, clamp_ms(request.connect_timeout), head, head);

  if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return failed("WinHttpSendRequest");
  if (!WinHttpReceiveResponse(req.h, nullptr)) return failed("WinHttpReceiveResponse");
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failed("WinHttpQueryHeaders");
  // Checked before the first read, so an error page never reaches the sink: 404 ends here, 206
  // goes on.
  if (status >= 400) return util::fail_call("HTTP", status, "HTTP status " + std::to_string(status), util::ErrorKind::refused);

  // The body's clock starts only now, so time spent on the head does not count against it.
  const auto deadline = std::chrono::steady_clock::now() + request.body_timeout;
  std::vector<char> buffer(65536);
  std::uint64_t received = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return util::fail("timed out receiving the response body", util::ErrorKind::timed_out);
    DWORD receive = static_cast<DWORD>(clamp_ms(left));
    WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
    DWORD read = 0;
    if (!WinHttpReadData(req.h, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) return failed("WinHttpReadData");
    if (read == 0) return {};
    // Counted before the sink is called, so the chunk that crosses the limit is not delivered.
    // With a limit of 100000, chunks of 65536 and 34464 pass and one more byte fails.
    received += read;
    if (received > request.max_bytes)
      return util::fail("response larger than " + std::to_string(request.max_bytes) + " bytes", util::ErrorKind::too_large);
    if (auto written = sink(buffer.data(), read); !written.ok()) return written;
  }
}

}  // namespace platform
