#pragma once
// One HTTP exchange with the system's HTTP stack (libcurl on Linux, WinHTTP on
// Windows). Redirects are NOT followed here: the caller sees 3xx replies and decides
// itself, so the rules about where a request may go live in one portable place.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace platform {

// The most a reply's body may hold once decoded, unless a request says otherwise: a
// backend answer is a few kilobytes, so a reply past this is refused, not stored.
inline constexpr std::size_t kMaxReplyBytes = 8u << 20;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;                  // "GET" or "POST"
  std::string url;                     // absolute http(s) URL, query included
  HttpHeaders headers;                 // sent as given, in order
  std::optional<std::string> body;     // POST body; none for GET
  std::chrono::milliseconds connect_timeout{10'000};
  // Time left for the whole exchange, from connecting to the last body byte.
  std::chrono::milliseconds total_timeout{90'000};
  // The decoded body may not pass this; the exchange then fails ("reply larger than…").
  std::size_t max_body_bytes = kMaxReplyBytes;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;                 // every header line of the final reply, names as sent
  std::string body;
};

// Blocking; safe to call from several threads at once. Any status is a reply; a failure
// is the stack's own one-line words with the call and its code: timed_out when a time
// limit ran out, too_large for a body past max_body_bytes ("reply larger than…").
util::Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace platform
