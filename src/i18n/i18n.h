#pragma once
// The program speaks French when the system's display language is French, English otherwise.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::i18n {

// The language code, computed once per process at first use (thread-safe).
const std::string& language();

// Whether the code is exactly "fr".
bool is_french();

// The French text when the UI language is French, else the English one.
template <typename T>
const T& pick(const T& french, const T& english) {
  return is_french() ? french : english;
}
inline const char* pick(const char* french, const char* english) { return is_french() ? french : english; }

// Reduces a locale name to its leading ASCII letters in lower case; "c" and "posix"
// become "en"; nothing when no letter leads.
std::optional<std::string> normalize(std::string_view name);

// Where the language may come from, in order of trust.
struct LanguageSources {
  std::optional<std::string> ui_language_name;   // the display language's locale name
  std::optional<std::string> user_locale_name;   // the user locale name
  std::function<std::optional<std::string>(const std::string&)> env;  // reads a variable
};

// The detection rule over explicit sources.
std::string detect_language_from(const LanguageSources& sources);

// The detection rule over the system's sources.
std::string detect_language();

}  // namespace velorin::i18n
