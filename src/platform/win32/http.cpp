/*
 * Sends one HTTP request through WinHTTP and returns the reply, or an error that names the call
 * that failed. http_send fixes a deadline, hands a copy of the request to a detached worker and
 * waits for the result in a block guarded by a mutex. The worker runs exchange, which opens the
 * connection and request, sends, reads status and headers, then collects the body under a size
 * limit. Both sides get the same deadline, so the wait and the network steps go by one clock.
 */
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/win32/wide.h"
#include "platform/win32/winhttp_common.h"

namespace platform {
namespace {

using winhttp::Handle;
using winhttp::describe;

// One session for the process; requests open their own connection and request handles on it.
HINTERNET session() {
  static HINTERNET handle = winhttp::open_session();
  return handle;
}


using Reply = util::Result<HttpResponse>;

util::Error failure(const char* call, DWORD code) {
  return util::fail_call(call, code, describe(code),
                         winhttp::timed_out(code) ? util::ErrorKind::timed_out : util::ErrorKind::failed);
}

util::Error timed_out() { return util::fail("operation timed out", util::ErrorKind::timed_out); }

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed gives 1, because WinHTTP takes 0 as no time-out at all; the upper
  // bound keeps the value within an int. With 2.9 ms left the cast truncates to 2.
  return static_cast<int>(std::clamp<long long>(left.count(), 1, 0x7fffffff));
}

HttpHeaders parse_headers(const std::wstring& raw) {
  HttpHeaders headers;
  // In "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" the first break is at 15, so the first line read starts
  // at 17 and gives the pair A and b. The empty line at the end has no colon and is skipped. Names
  // that occur twice stay separate entries, in order.
  std::size_t pos = raw.find(L"\r\n");  // the status line comes first
  while (pos != std::wstring::npos) {
    const auto start = pos + 2;
    const auto end = raw.find(L"\r\n", start);
    const auto line = raw.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (const auto colon = line.find(L':'); colon != std::wstring::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.erase(value.begin());
      while (!value.empty() && (value.back() == L' ' || value.back() == L'\t')) value.pop_back();
      headers.emplace_back(win32::narrow(line.substr(0, colon)), win32::narrow(value));
    }
    pos = end;
  }
  return headers;
}

Reply exchange(const HttpRequest& request, std::chrono::steady_clock::time_point deadline) {
  if (session() == nullptr) return failure("WinHttpOpen", GetLastError());

  const auto target = winhttp::crack(request.url);
  if (!target) return failure("WinHttpCrackUrl", GetLastError());
  const std::wstring& host = target->host;
  const std::wstring& path = target->path;
  const bool secure = target->secure;

  Handle connection(WinHttpConnect(session(), host.c_str(), target->port, 0));
  if (connection.h == nullptr) return failure("WinHttpConnect", GetLastError());
  const std::wstring method = win32::widen(request.method);
  Handle req(WinHttpOpenRequest(connection.h, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (req.h == nullptr) return failure("WinHttpOpenRequest", GetLastError());

  // Redirects are the caller's to follow, so its rules apply to every hop.
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  const int left = remaining_ms(deadline);
  // The order is resolve, connect, send, receive. Each phase gets the whole time left, and
  // connecting the smaller of that and its own limit: with 3000 ms left and a connect limit of
  // 10000 it gets 3000.
  WinHttpSetTimeouts(req.h, left, static_cast<int>(std::min<long long>(request.connect_timeout.count(), left)), left, left);

  std::wstring header_block;
  for (const auto& [name, value] : request.headers) header_block += win32::widen(name + ": " + value + "\r\n");
  if (!header_block.empty() &&
      !WinHttpAddRequestHeaders(req.h, header_block.c_str(), static_cast<DWORD>(header_block.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return failure("WinHttpAddRequestHeaders", GetLastError());

  const std::string body = request.body.value_or(std::string());
  if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
    return failure("WinHttpSendRequest", GetLastError());
  if (!WinHttpReceiveResponse(req.h, nullptr)) return failure("WinHttpReceiveResponse", GetLastError());
  // The phases above were each given the full time left, so together they can overrun it; the
  // clock is checked again before the reply is used.
  if (std::chrono::steady_clock::now() >= deadline) return timed_out();

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure("WinHttpQueryHeaders", GetLastError());
  response.status = static_cast<int>(status);
  // The first query is meant to fail: with no buffer it only reports the size needed, in bytes and
  // not characters.
  DWORD raw_size = 0;
  WinHttpQueryHeaders(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &raw_size, WINHTTP_NO_HEADER_INDEX);
  if (raw_size > 0) {
    std::wstring raw(raw_size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &raw_size,
                            WINHTTP_NO_HEADER_INDEX)) {
      // On success raw_size no longer counts the terminator, so the resize drops it and the spare
      // character.
      raw.resize(raw_size / sizeof(wchar_t));
      response.headers = parse_headers(raw);
    }
  }

  // The body, with the time left shrinking as it arrives: the limit is for the whole call.
  char buffer[16384];
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return timed_out();
    DWORD receive = static_cast<DWORD>(remaining_ms(deadline));
    WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
    DWORD read = 0;
    if (!WinHttpReadData(req.h, buffer, sizeof buffer, &read)) return failure("WinHttpReadData", GetLastError());
    if (read == 0) break;
    // The body held never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
    // and 90 bytes held, a read of 10 is kept and one of 11 fails the call.
    if (read > request.max_body_bytes - response.body.size())
      return util::fail("reply larger than " + std::to_string(request.max_body_bytes) + " bytes", util::ErrorKind::too_large);
    response.body.append(buffer, read);
  }
  return response;
}

}  // namespace

// WinHTTP's own time-outs are per phase and not always honoured while a reply
// head is awaited, so the exchange runs on a worker and the caller waits no longer
// than the whole-call limit. A late worker finishes on its own and is discarded.
util::Result<HttpResponse> http_send(const HttpRequest& request) {
  const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Reply> result;
  };
  auto shared = std::make_shared<Shared>();
  try {
    // Everything is captured by value: after a time-out the caller has returned, and the worker
    // still needs its own request and shared block to finish with.
    std::thread([shared, request, deadline] {
      Reply result = exchange(request, deadline);
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // When no thread can be started the exchange runs on the caller's own thread, bounded only by
    // WinHTTP's time-outs and the checks in exchange.
    return exchange(request, deadline);
  }
  std::unique_lock lock(shared->mutex);
  // The predicate is tested before waiting, so a result stored before this point is not missed,
  // and a spurious wake-up does not end the wait.
  if (!shared->done.wait_until(lock, deadline, [&] { return shared->result.has_value(); })) return timed_out();
  return std::move(*shared->result);
}

}  // namespace platform
