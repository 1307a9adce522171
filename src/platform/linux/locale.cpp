#include "platform/locale.h"

namespace platform {

// A Linux desktop has no separate display-language or user-locale name besides the
// environment variables, which the detection reads itself.
std::optional<std::string> ui_language_name() { return std::nullopt; }
std::optional<std::string> user_locale_name() { return std::nullopt; }

}  // namespace platform
