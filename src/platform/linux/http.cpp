/*
 * Performs one HTTP request with libcurl and returns the whole reply in memory. http_send sets up
 * a fresh handle, gives curl pointers to its own locals, then blocks in curl_easy_perform while
 * on_header and on_body fill the response. When on_body refuses data it leaves a flag, which
 * http_send reads afterwards to choose the error kind. A completed reply counts as success
 * whatever its status, 404 included.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/curl_common.h"

namespace platform {
namespace {

// Borrows the response's string, so that string must outlive the transfer. too_large tells a
// refused chunk apart from other transfer errors.
struct Body {
  std::string* text;
  std::size_t limit;
  bool too_large = false;
};

// Receives the body after decoding (gzip, brotli…), so the limit holds for what is
// kept in memory, however small the reply was on the wire.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // The stored size never exceeds limit, so the subtraction cannot wrap. With a limit of 10 and 8
  // bytes held, a chunk of 2 fits and one of 3 is refused whole.
  if (n > body->limit - body->text->size()) {
    body->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  body->text->append(data, n);
  return n;
}

std::string too_large_text(std::size_t limit) {
  return "reply larger than " + std::to_string(limit) + " bytes";
}

// The casts matter: isspace is undefined for negative values, which a plain char above 127 can
// have.
std::string trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<HttpHeaders*>(user);
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    headers->clear();  // a new reply head (after 100 Continue) starts over
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    // Splits at the first colon, so "Date: 10:30" gives "Date" and "10:30"; trim also drops the
    // line ending. Repeated names are appended, not merged.
    headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

util::Result<HttpResponse> http_send(const HttpRequest& request) {
  curl::global_init();
  curl::Easy easy(curl_easy_init());
  if (!easy) return util::fail_call("curl_easy_init", 0, "curl_easy_init failed");
  CURL* h = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    list.reset(curl_slist_append(list.release(), line.c_str()));
  }
  // No "Expect: 100-continue" round trip for JSON bodies.
  list.reset(curl_slist_append(list.release(), "Expect:"));

  HttpResponse response;
  Body body_sink{&response.body, request.max_body_bytes};
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect goes back to the caller as its 3xx status and headers.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  // curl keeps the pointer without copying, so list must live until the transfer ends.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body_sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  const std::string no_proxy = curl::no_proxy_list();
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size must be set first: COPYPOSTFIELDS copies at once and relies on it, which keeps a
    // body with NUL bytes whole.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  // Tested before the general case, because curl reports a plain write error when on_body refuses
  // a chunk.
  if (code != CURLE_OK && body_sink.too_large)
    return util::fail_call("curl_easy_perform", code, too_large_text(request.max_body_bytes), util::ErrorKind::too_large);
  if (code != CURLE_OK) {
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    return util::fail_call("curl_easy_perform", code, detail,
                           code == CURLE_OPERATION_TIMEDOUT ? util::ErrorKind::timed_out : util::ErrorKind::failed);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace platform
