#include "machine/helpers.h"

#include "platform/clock.h"
#include "platform/env.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::machine {

std::filesystem::path home_dir() {
  const auto value = platform::env_var(util::home_variable());
  return value ? util::path_from_utf8(*value) : std::filesystem::path();
}

std::string display_path(const std::filesystem::path& path) { return util::display_under_home(path, home_dir()); }

std::int64_t now_ms() {
  const std::int64_t micros = platform::utc_now_micros();
  return micros < 0 ? 0 : micros / 1000;
}

std::string fold_for_compare(std::string_view text) {
  std::u32string chars = util::decode_utf8(util::lower_unicode(text));
  for (char32_t& c : chars) {
    switch (c) {
      case U'à': case U'â': case U'ä': c = U'a'; break;
      case U'ç': c = U'c'; break;
      case U'è': case U'é': case U'ê': case U'ë': c = U'e'; break;
      case U'î': case U'ï': c = U'i'; break;
      case U'ô': case U'ö': c = U'o'; break;
      case U'ù': case U'û': case U'ü': c = U'u'; break;
      default: break;
    }
  }
  return util::encode_utf8(chars);
}

std::string trim_char(std::string_view text, char32_t c) { return util::trim_char(text, c); }

}  // namespace velorin::machine
