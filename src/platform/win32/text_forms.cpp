#include "platform/text_forms.h"

#include <windows.h>

#include "platform/win32/wide.h"
#include "util/utf.h"

namespace platform::text {

std::string composed(std::string_view text) {
  if (!util::is_valid_utf8(text)) return std::string(text);
  const std::wstring wide = win32::widen(text);
  if (wide.empty()) return std::string(text);
  const int source = static_cast<int>(wide.size());
  int size = NormalizeString(NormalizationC, wide.c_str(), source, nullptr, 0);
  // The first answer is an estimate; a buffer too small is asked again with the new size.
  for (int attempt = 0; size > 0 && attempt < 4; ++attempt) {
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    const int written = NormalizeString(NormalizationC, wide.c_str(), source, out.data(), size);
    if (written > 0) {
      out.resize(static_cast<std::size_t>(written));
      return win32::narrow(out);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    size = -written;
  }
  return std::string(text);
}

std::optional<std::string> host_to_ascii(std::string_view host) {
  if (host.empty() || host.find('\0') != std::string_view::npos || !util::is_valid_utf8(host)) return std::nullopt;
  const std::wstring wide = win32::widen(host);
  wchar_t out[256] = {};  // a host name holds at most 255 characters
  const int written = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.c_str(), static_cast<int>(wide.size()), out, 256);
  if (written <= 0) return std::nullopt;
  std::string ascii = win32::narrow(std::wstring_view(out, static_cast<std::size_t>(written)));
  // IdnToAscii keeps the case of ASCII letters; a host name has none.
  for (char& c : ascii) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ascii;
}

}  // namespace platform::text
