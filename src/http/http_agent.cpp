/*
 * Sends HTTP requests through a replaceable transport and turns the outcome into a reply or an
 * error. The get and post helpers build a Request for send, which passes it through the middleware
 * (version headers, the 426 reaction) to deliver, where redirects are followed hop by hop under
 * one deadline. The transport and time limits are shared between threads under a mutex; a delivery
 * works on its own copy of them, taken at its start.
 */
#include "http/http_agent.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "log.h"
#include "http/url.h"
#include "util/json_strict.h"

namespace velorin::http {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void remove_header(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return same_name(h.first, name); });
}

// The client itself would not send the request: a rule said no.
util::Error refusal(std::string description) { return util::fail(std::move(description), util::ErrorKind::refused); }

}  // namespace

util::Error status_failure(int status) {
  return util::fail_call("HTTP", status, "http status: " + std::to_string(status), util::ErrorKind::refused);
}

// The kind alone is not enough, since refusal() uses the same one for requests the client turned
// down itself; the call name set by status_failure tells them apart.
int failed_status(const util::Error& error) {
  return error.kind == util::ErrorKind::refused && error.call == "HTTP" ? static_cast<int>(error.code) : 0;
}

std::optional<std::string> Reply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

// Removing first keeps one value per name: setting Content-Type over a caller's content-type
// leaves only the new one, at the end of the list.
void Request::set_header(const std::string& name, const std::string& value) {
  remove_header(headers, name);
  headers.emplace_back(name, value);
}

util::Result<nlohmann::json> read_json(const Reply& reply) {
  auto parsed = util::parse_json_strict(reply.body);
  if (!parsed) return util::fail("error decoding response body: " + parsed.error());
  return std::move(parsed).value();
}

util::Result<Reply> backend_middleware(Request& request, const Next& next) {
  request.set_header("x-velorin-version", kVersion);
  request.set_header("x-velorin-os", kOsName);
  util::Result<Reply> outcome = next(request);
  // The middleware wraps the whole delivery, redirects included, so this runs at most once per
  // request, on the calling thread, and the 426 error still goes back to the caller.
  if (!outcome.ok() && failed_status(outcome.failure()) == 426) services().get().on_too_old();
  return outcome;
}

HttpAgent::HttpAgent(Transport transport) : transport_(std::move(transport)) {}

util::Result<Reply> HttpAgent::get(const std::string& url, const Query& query, Headers headers) {
  // The url must not carry a query of its own, since the first pair is joined with a question
  // mark. One pair q and "a b" gives ?q=a%20b.
  std::string full = url;
  for (std::size_t i = 0; i < query.size(); ++i) {
    full += i == 0 ? '?' : '&';
    full += percent_encode(query[i].first) + "=" + percent_encode(query[i].second);
  }
  return send({"GET", std::move(full), std::move(headers), std::nullopt});
}

util::Result<Reply> HttpAgent::post_json(const std::string& url, const nlohmann::json& body, Headers headers) {
  Request request{"POST", url, std::move(headers), body.dump()};
  request.set_header("Content-Type", "application/json");
  return send(std::move(request));
}

util::Result<Reply> HttpAgent::post_json_text(const std::string& url, std::string body, Headers headers) {
  Request request{"POST", url, std::move(headers), std::move(body)};
  request.set_header("Content-Type", "application/json");
  return send(std::move(request));
}

util::Result<Reply> HttpAgent::post_empty(const std::string& url, Headers headers) {
  return send({"POST", url, std::move(headers), std::string()});
}

util::Result<Reply> HttpAgent::send(Request request) {
  return middleware_.handle(request, [this](Request& r) { return deliver(r); });
}

std::chrono::milliseconds HttpAgent::connect_timeout() const {
  std::lock_guard lock(mutex_);
  return connect_timeout_;
}

std::chrono::milliseconds HttpAgent::total_timeout() const {
  std::lock_guard lock(mutex_);
  return total_timeout_;
}

void HttpAgent::set_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  std::lock_guard lock(mutex_);
  connect_timeout_ = connect;
  total_timeout_ = total;
}

void HttpAgent::set_transport(Transport transport) {
  std::lock_guard lock(mutex_);
  transport_ = std::move(transport);
}

// Sends the request and follows redirects itself, so that the same rules hold on
// every hop: plain http only to this machine, and the credentials only to the
// origin they were meant for.
util::Result<Reply> HttpAgent::deliver(Request& request) {
  Transport transport;
  std::chrono::milliseconds connect;
  std::chrono::milliseconds total;
  {
    // Copied under the lock and used after it is released, so a slow transfer blocks neither the
    // setters nor other requests.
    std::lock_guard lock(mutex_);
    transport = transport_;
    connect = connect_timeout_;
    total = total_timeout_;
  }
  const auto deadline = std::chrono::steady_clock::now() + total;
  std::string url = request.url;
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  // Redirects edit these copies, so the caller's request stays as it was. A header dropped on one
  // hop stays dropped on later ones, even if the chain returns to the first origin.
  Headers headers = request.headers;
  auto current = parse_url(url);

  for (int hop = 0;; ++hop) {
    if (!current || (current->scheme != "https" && current->scheme != "http")) {
      log::warn("requête refusée : adresse invalide ou protocole non pris en charge");
      return util::fail("unsupported or malformed URL", util::ErrorKind::malformed);
    }
    if (current->scheme == "http" && !is_loopback_host(current->host)) {
      log::warn("requête refusée : http non chiffré vers " + current->host +
                " (seul https est permis hors de cette machine)");
      return refusal("refused: plain http to " + current->host);
    }
    // All hops share one deadline. With 90 s in total and 85 s spent, the next hop gets 5 s, and
    // its connect limit falls from 10 s to 5 s. Less than 1 ms left is cut to 0 and counts as
    // timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return util::fail("operation timed out", util::ErrorKind::timed_out);

    platform::HttpRequest wire{method, url, headers, body, std::min(connect, left), left};
    auto result = transport(wire);
    if (!result.ok()) return std::move(result).failure();
    platform::HttpResponse& response = result.value();
    const int status = response.status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    Reply reply{status, std::move(response.headers), std::move(response.body)};
    if (redirect) {
      const auto location = reply.header("Location");
      // A redirect status without a usable Location cannot be followed: it falls through and is
      // returned as an ordinary reply.
      if (location && !location->empty()) {
        // hop counts from 0, so with a limit of 10, ten redirects are followed and the eleventh
        // gives the error.
        if (hop >= kMaxRedirects) return util::fail("too many redirects");
        const auto next_url = resolve_location(*current, *location);
        const auto next = parse_url(next_url);
        const bool keeps_body = status == 307 || status == 308;
        if (next && !same_origin(*current, *next)) {
          // A body (a sign-in e-mail and code, a question) is meant for the origin it
          // was sent to: a redirect that would carry it elsewhere is not followed.
          if (keeps_body && body) {
            log::warn("redirection refusée : elle renverrait le corps de la requête vers " + next->host);
            return refusal("refused: redirect would resend the request body to another origin");
          }
          // Credentials belong to the origin they were given for.
          remove_header(headers, "Authorization");
          remove_header(headers, "Cookie");
        }
        // A POST answered with 301, 302 or 303 continues as a GET without its body; 307 and 308
        // repeat the method and body, which by now can only go to the same origin.
        if (!keeps_body && method == "POST") {
          method = "GET";
          body.reset();
          remove_header(headers, "Content-Type");
        }
        url = next_url;
        // When the target did not parse this is empty, and the check at the top of the loop ends
        // the request as malformed before current is read again.
        current = next;
        continue;
      }
    }
    if (status >= 400) return status_failure(status);
    return reply;
  }
}

HttpAgent& build_http_agent() {
  static HttpAgent agent;
  return agent;
}

HttpAgent& http_agent() { return build_http_agent(); }

}  // namespace velorin::http
