/*
 * Settles on one language code per process by trying the display language, or the user locale when
 * there is none, then the environment, then "en". The rule takes its sources as arguments;
 * detect_language fills them from the platform, and language caches the result, so a later locale
 * change has no effect.
 */
#include "i18n/i18n.h"

#include "platform/env.h"
#include "platform/locale.h"

namespace velorin::i18n {

std::optional<std::string> normalize(std::string_view name) {
  std::string code;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      code += static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      code += c;
    } else {
      // The first non-letter ends the code: "fr_CA.UTF-8" gives "fr", and "C.UTF-8" gives "c",
      // mapped to "en" below.
      break;
    }
  }
  if (code.empty()) return std::nullopt;
  if (code == "c" || code == "posix") return "en";
  return code;
}

std::string detect_language_from(const LanguageSources& sources) {
  if (sources.ui_language_name) {
    // A display language with a name decides whether it normalises or not:
    // the user locale is only read when the display language has no name.
    if (auto code = normalize(*sources.ui_language_name)) return *code;
  } else if (sources.user_locale_name) {
    if (auto code = normalize(*sources.user_locale_name)) return *code;
  }
  if (sources.env) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const auto value = sources.env(variable);
      if (!value) continue;
      if (value->find_first_not_of(" \t\n\r\f\v") == std::string::npos) continue;
      // The first non-blank variable decides alone: LC_ALL="123" gives "en" even when LANG is
      // "fr_FR".
      return normalize(*value).value_or("en");
    }
  }
  return "en";
}

std::string detect_language() {
  LanguageSources sources;
  sources.ui_language_name = platform::ui_language_name();
  if (!sources.ui_language_name) sources.user_locale_name = platform::user_locale_name();
  sources.env = [](const std::string& name) { return platform::env_var(name); };
  return detect_language_from(sources);
}

const std::string& language() {
  static const std::string code = detect_language();
  return code;
}

bool is_french() { return language() == "fr"; }

}  // namespace velorin::i18n
