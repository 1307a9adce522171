/*
 * Downloads a URL with libcurl and streams the body to a caller's sink instead of keeping it. One
 * Transfer on http_download's stack is shared by the three callbacks: on_header marks when the
 * final head is complete, on_body enforces the size limit and feeds the sink, and on_progress
 * applies separate time limits to head and body. A callback that stops the transfer first records
 * why, and http_download turns that record into the returned status.
 */
#include "platform/http_download.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/curl_common.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// request and sink are borrowed from the caller for the length of the call. head_done is empty
// while a head is still awaited, and that selects which time limit on_progress applies.
struct Transfer {
  const DownloadRequest* request = nullptr;
  const DownloadSink* sink = nullptr;
  CURL* easy = nullptr;
  util::Status sink_status;
  bool sink_failed = false;
  bool too_long = false;
  bool head_late = false;
  bool body_late = false;
  std::uint64_t received = 0;
  Clock::time_point started;
  std::optional<Clock::time_point> head_done;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // Emptying head_done puts the transfer back under the head limit, which still counts from
    // started, so redirects do not extend it.
    t.head_done.reset();  // a redirect or an interim reply: a new head begins
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // The time for the body starts with the final reply's head.
    if (status < 300 || status >= 400) t.head_done = Clock::now();
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.received += n;
  // Checked before the sink sees the chunk. With max_bytes 100 and 90 received, a chunk of 20
  // makes 110 and is dropped, but the sink has already had the first 90.
  if (t.received > t.request->max_bytes) {
    t.too_long = true;
    return 0;  // aborts the transfer
  }
  t.sink_status = (*t.sink)(data, n);
  if (!t.sink_status.ok()) {
    t.sink_failed = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (!t.head_done) {
    // One budget covers connecting, redirects and waiting: 10 s to connect plus 20 s for the head
    // allows 30 s from the start.
    if (now - t.started > t.request->connect_timeout + t.request->head_timeout) {
      t.head_late = true;
      return 1;
    }
  } else if (now - *t.head_done > t.request->body_timeout) {
    t.body_late = true;
    return 1;
  }
  return 0;
}


}  // namespace

util::Status http_download(const DownloadRequest& request, const DownloadSink& sink) {
  curl::global_init();
  curl::Easy easy(curl_easy_init());
  if (!easy) return util::fail_call("curl_easy_init", 0, "curl_easy_init failed");
  CURL* h = easy.get();
  Transfer t;
  t.request = &request;
  t.sink = &sink;
  t.easy = h;
  t.started = Clock::now();
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  // Makes curl fail on statuses of 400 and above, so an error page is not passed to the sink.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // curl calls the progress function only when NOPROGRESS is off; without this neither time limit
  // would work.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  const std::string no_proxy = curl::no_proxy_list();
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());

  const CURLcode code = curl_easy_perform(h);
  // The flags come before curl's code, which would say only that a write failed or a callback
  // aborted. The sink's own error is returned unchanged.
  if (t.sink_failed) return t.sink_status;
  if (t.too_long)
    return util::fail("response larger than " + std::to_string(request.max_bytes) + " bytes", util::ErrorKind::too_large);
  if (t.head_late) return util::fail("timed out waiting for the response head", util::ErrorKind::timed_out);
  if (t.body_late) return util::fail("timed out receiving the response body", util::ErrorKind::timed_out);
  if (code == CURLE_OK) return {};
  // curl may leave the buffer empty, hence the fallback to its generic text.
  const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return util::fail_call("HTTP", status, detail, util::ErrorKind::refused);
  }
  return util::fail_call("curl_easy_perform", code, detail,
                         code == CURLE_OPERATION_TIMEDOUT ? util::ErrorKind::timed_out : util::ErrorKind::failed);
}

}  // namespace platform
