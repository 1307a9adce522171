#pragma once
// The one HTTP client of the program. Every backend request goes through it, gets
// the version headers from its single middleware and obeys the same time limits
// and the same rules about where it may be sent.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/http.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::http {

inline constexpr const char* kVersion = VELORIN_VERSION;
#ifdef _WIN32
inline constexpr const char* kOsName = "windows";
#else
inline constexpr const char* kOsName = "linux";
#endif

// What the client needs from above: the reaction to a backend that finds this version
// too old (HTTP 426), which is the status check's.
struct Services {
  std::function<void()> on_too_old = [] {};
};
util::Wired<Services>& services();

using Headers = platform::HttpHeaders;

struct Reply {
  int status = 0;
  Headers headers;
  std::string body;
  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// A request ends as a reply with a status below 400, or as the client's one-line
// description of why not. A status of 400 or more is refused, with the status as its
// code ("http status: 404"); a time limit that ran out is timed_out.

// The error for a reply whose status is 400 or more.
util::Error status_failure(int status);
// The HTTP status a request failed with, or 0 when it failed before any reply.
int failed_status(const util::Error& error);

struct Request {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // Sets a header, replacing every value it had under that name (any case).
  void set_header(const std::string& name, const std::string& value);
};

// The reply body read as JSON: the value, or the reader's description.
util::Result<nlohmann::json> read_json(const Reply& reply);

using Next = std::function<util::Result<Reply>(Request&)>;

// Stamps every request with the program's version and OS, and reacts to HTTP 426
// (services().on_too_old).
util::Result<Reply> backend_middleware(Request& request, const Next& next);

struct AppMiddleware {
  util::Result<Reply> handle(Request& request, const Next& next) const { return backend_middleware(request, next); }
};

using Transport = std::function<util::Result<platform::HttpResponse>(const platform::HttpRequest&)>;

class HttpAgent {
 public:
  explicit HttpAgent(Transport transport = platform::http_send);

  using Query = std::vector<std::pair<std::string, std::string>>;
  util::Result<Reply> get(const std::string& url, const Query& query = {}, Headers headers = {});
  util::Result<Reply> post_json(const std::string& url, const nlohmann::json& body, Headers headers = {});
  // A body already written as JSON text (one too large to be built as a JSON value first).
  util::Result<Reply> post_json_text(const std::string& url, std::string body, Headers headers = {});
  util::Result<Reply> post_empty(const std::string& url, Headers headers = {});
  util::Result<Reply> send(Request request);

  std::chrono::milliseconds connect_timeout() const;
  std::chrono::milliseconds total_timeout() const;
  // Tests shorten the limits; the program keeps 10 s and 90 s.
  void set_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);
  void set_transport(Transport transport);

 private:
  util::Result<Reply> deliver(Request& request);

  mutable std::mutex mutex_;
  Transport transport_;
  std::chrono::milliseconds connect_timeout_{10'000};
  std::chrono::milliseconds total_timeout_{90'000};
  AppMiddleware middleware_;
};

// Built once, on first use, by whichever thread asks first.
HttpAgent& http_agent();
HttpAgent& build_http_agent();

inline constexpr int kMaxRedirects = 10;

}  // namespace velorin::http
