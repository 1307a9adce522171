#pragma once
// Just enough URL handling to decide where a backend request may go.
#include <optional>
#include <string>
#include <string_view>

namespace velorin::http {

struct UrlParts {
  std::string scheme;     // lower case
  std::string host;       // lower case, brackets kept for IPv6
  std::string port;       // as written, empty when absent
  std::string path;       // from the first "/" after the authority, query included
};

std::optional<UrlParts> parse_url(std::string_view url);

// Plain http is allowed only to the local machine.
bool is_loopback_host(std::string_view host);

// Same scheme, host and effective port.
bool same_origin(const UrlParts& a, const UrlParts& b);

// The absolute URL that a Location header names, resolved against the URL it came from.
// Only a scheme at the very start makes a Location absolute; user information in it
// ("user:password@") is dropped.
std::string resolve_location(const UrlParts& base, std::string_view location);

// Whether a link from outside (the backend's notices, the model's answers) may be opened:
// "https://" or "http://", then no white space, quotes or control characters, so that it
// stays one argument for the opener whatever reads it.
bool safe_link(std::string_view link);

// Each key and value percent-encoded (RFC 3986 unreserved characters kept).
std::string percent_encode(std::string_view text);

}  // namespace velorin::http
