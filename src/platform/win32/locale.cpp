/*
 * Asks Windows for the user's interface language and regional format locale and returns each as a
 * UTF-8 name, with one shared conversion that turns a failed call into an empty optional.
 */
#include "platform/locale.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// LOCALE_NAME_MAX_LENGTH units; a count below 2 (one character and the zero) is no name.
std::optional<std::string> from_buffer(const wchar_t* buffer, int count) {
  if (count < 2) return std::nullopt;
  // The count includes the closing zero, which the view leaves out: "fr-FR" is reported as 6 and 5
  // units are converted.
  return util::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer),
                                                 static_cast<std::size_t>(count - 1)));
}

}  // namespace

std::optional<std::string> ui_language_name() {
  wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int count = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), buffer,
                                     LOCALE_NAME_MAX_LENGTH, 0);
  return from_buffer(buffer, count);
}

std::optional<std::string> user_locale_name() {
  wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int count = GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH);
  return from_buffer(buffer, count);
}

}  // namespace platform
