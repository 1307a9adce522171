#include "machine/target_names.h"

#include <algorithm>

#include "platform/text_forms.h"
#include "sys/windows/apps.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::machine {
namespace fs = std::filesystem;

bool is_link(std::string_view target) {
  return target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:");
}

// The last component of a target as written ('/' or '\').
std::string last_name(std::string_view target) {
  const auto at = target.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? target : target.substr(at + 1));
}

// Percent escapes decoded (%41 is 'A'); a broken escape stays as written.
std::string percent_decoded(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A host name as the browser reads it, in the ASCII form it connects to: percent escapes
// decoded, the ideographic and fullwidth full stops read as '.', lower case, no trailing
// dot, accents composed and non-ASCII labels in punycode (sh%6Fp.com, shop。com and
// SHOP.COM. are all shop.com).
std::string normal_host(std::string_view raw) {
  std::string host = percent_decoded(raw);
  std::string dotted;
  for (const char32_t c : util::decode_utf8(host)) util::append_utf8(dotted, c == 0x3002 || c == 0xFF0E || c == 0xFF61 ? U'.' : c);
  host = util::lower_unicode(platform::text::composed(dotted));
  while (host.size() > 1 && host.back() == '.') host.pop_back();
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    if (auto converted = platform::text::host_to_ascii(host)) host = std::move(*converted);
  }
  return host;
}

// The host of a link ("scheme://[user@]host[:port]/…") as the browser reads it; a link
// without "://" (mailto:) is shown whole.
std::string link_host(std::string_view target) {
  const auto sep = target.find("://");
  if (sep == std::string_view::npos) return std::string(target);
  std::string_view authority = target.substr(sep + 3);
  // Browsers end the authority at '\' as at '/'.
  authority = authority.substr(0, std::min(authority.find_first_of("/?#\\"), authority.size()));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.starts_with("[")) {
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  }
  return normal_host(authority);
}

std::string file_stem(const fs::path& path) {
  const std::string name = util::path_to_utf8(path.filename());
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool has_word(const std::string& folded, std::string_view word) {
  if (word.size() < 3) return false;
  return sys::windows::app_name_matches(word, sys::windows::StartApp{folded, {}});
}

}  // namespace velorin::machine
