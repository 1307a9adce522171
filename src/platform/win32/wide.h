#pragma once
// UTF-8 <-> UTF-16 for the Windows calls.
#include <string>
#include <string_view>

#include "util/utf.h"

namespace platform::win32 {

inline std::wstring widen(std::string_view text) {
  const std::u16string wide = util::utf8_to_utf16(text);
  return std::wstring(wide.begin(), wide.end());
}

inline std::string narrow(std::wstring_view text) {
  return util::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's message for an error code, without the trailing line break.
std::string error_text(unsigned long code);

}  // namespace platform::win32
