#pragma once
// The system's language names, as the UI language detection reads them.
#include <optional>
#include <string>

namespace platform {

// Locale name of the user's display (UI) language, e.g. "fr-FR"; nothing when the
// system has no such name (Windows: LCIDToLocaleName returned fewer than 2 units).
std::optional<std::string> ui_language_name();

// Locale name of the user's default locale (regional format); nothing likewise.
std::optional<std::string> user_locale_name();

}  // namespace platform
