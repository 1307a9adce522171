/*
 * Splits URLs into parts and answers what the HTTP client asks before it sends: is the host this
 * machine, do two addresses share an origin, where does a Location lead. parse_url and
 * resolve_location both rely on scheme_length to decide whether a text is absolute. Scheme and
 * host are lowered once in parsing, so later comparisons are plain string equality.
 * Percent-encoding and the link check stand on their own.
 */
#include "http/url.h"

#include <cctype>

namespace velorin::http {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string effective_port(const UrlParts& url) {
  if (!url.port.empty()) return url.port;
  return url.scheme == "https" ? "443" : "80";
}

std::string origin(const UrlParts& url) {
  std::string text = url.scheme + "://" + url.host;
  if (!url.port.empty()) text += ":" + url.port;
  return text;
}

// Length of the scheme when the text starts with "<scheme>://" (a letter, then letters,
// digits, "+", "-" or "."); zero otherwise. A "://" further on (in a query) names no scheme.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  std::size_t i = 1;
  while (i < url.size()) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  return url.substr(i, 3) == "://" ? i : 0;
}

// The URL without "user:password@" in its authority: a Location header must not turn
// into credentials for the next hop.
std::string without_user_info(std::string url) {
  const auto sep = scheme_length(url);
  if (sep == 0) return url;
  const auto start = sep + 3;
  const auto end = url.find_first_of("/?#", start);
  const auto authority_end = end == std::string::npos ? url.size() : end;
  // Looks for the last @ inside the authority only, so one in the path stays: after the scheme,
  // u:p@h/x@y becomes h/x@y.
  const auto at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string::npos || at < start) return url;
  url.erase(start, at + 1 - start);
  return url;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  const auto sep = scheme_length(url);
  if (sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, sep));
  const auto rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  parts.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  // An address such as h?q=1 has no slash after the host; its path becomes /?q=1.
  if (!parts.path.empty() && parts.path[0] != '/') parts.path = "/" + parts.path;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  // An IPv6 host holds colons itself, so it is cut at its bracket: [::1]:8080 gives host [::1] and
  // port 8080. Anything but a colon right after the bracket makes the URL malformed.
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = lower(authority.substr(0, close + 1));
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      parts.port = std::string(after.substr(1));
    }
  } else {
    const auto colon = authority.rfind(':');
    parts.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) parts.port = std::string(authority.substr(colon + 1));
  }
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  int parts = 0;
  std::size_t i = 0;
  std::string first;
  // The bound includes host.size() so that a trailing dot yields one more, empty piece and is
  // turned down, as is an empty host.
  while (i <= host.size()) {
    const auto dot = host.find('.', i);
    const auto piece = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    if (piece.empty() || piece.size() > 3) return false;
    for (const char c : piece) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    if (std::stoi(std::string(piece)) > 255) return false;
    if (parts == 0) first = std::string(piece);
    ++parts;
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  // The short form 127.1 has only two numbers and is not accepted, nor is a name that merely
  // begins with 127.
  return parts == 4 && first == "127";
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  // Default ports are filled in first, so an https address with port 443 written out matches one
  // without a port.
  return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

std::string resolve_location(const UrlParts& base, std::string_view location) {
  if (scheme_length(location) != 0) return without_user_info(std::string(location));
  if (location.substr(0, 2) == "//") return without_user_info(base.scheme + ":" + std::string(location));
  if (!location.empty() && location[0] == '/') return origin(base) + std::string(location);
  std::string path = base.path.substr(0, base.path.find_first_of("?#"));
  if (!location.empty() && location[0] == '?') return origin(base) + path + std::string(location);
  // Keeps the path up to its last slash: from /a/b?x=1, the location c leads to /a/c, while ?y=2
  // leads to /a/b?y=2 through the branch above.
  path = path.substr(0, path.rfind('/') + 1);
  return origin(base) + path + std::string(location);
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Works byte by byte and unsigned, since a negative value would index outside kHex: é in UTF-8
    // becomes %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool safe_link(std::string_view link) {
  if (link.rfind("https://", 0) != 0 && link.rfind("http://", 0) != 0) return false;
  // Unsigned matters: as a signed char, a byte of 0x80 or more would be negative and fail the 0x20
  // test.
  for (const unsigned char c : link)
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`') return false;
  return true;
}

}  // namespace velorin::http
