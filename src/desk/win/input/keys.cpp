#include "desk/win/input/keys.h"

#include <array>
#include <utility>

#include "i18n/i18n.h"
#include "util/text.h"
#include "util/fold.h"
#include "util/utf.h"

namespace velorin::desk::win::input {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint16_t>, 36> kNames = {{
    {"ctrl", 17},     {"control", 17},   {"shift", 16},    {"maj", 16},         {"alt", 18},
    {"enter", 13},    {"entree", 13},    {"entrée", 13},   {"return", 13},      {"tab", 9},
    {"esc", 27},      {"echap", 27},     {"échap", 27},    {"escape", 27},      {"space", 32},
    {"espace", 32},   {"backspace", 8},  {"retour", 8},    {"delete", 46},      {"del", 46},
    {"suppr", 46},    {"up", 38},        {"haut", 38},     {"down", 40},        {"bas", 40},
    {"left", 37},     {"gauche", 37},    {"right", 39},    {"droite", 39},      {"home", 36},
    {"debut", 36},    {"début", 36},     {"end", 35},      {"fin", 35},         {"pageup", 33},
    {"pagedown", 34},
}};

std::u32string to_u32(std::string_view text) {
  const std::u16string units = util::utf8_to_utf16(text);
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::optional<std::uint16_t> function_key(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return std::nullopt;
  std::string_view digits = name.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  unsigned long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (number < 1 || number > 12) return std::nullopt;
  return static_cast<std::uint16_t>(111 + number);
}

}  // namespace

std::optional<std::uint16_t> named_key(std::string_view name) {
  for (const auto& [key, code] : kNames)
    if (key == name) return code;
  return function_key(name);
}

std::string lower_case(std::string_view text) { return util::lower_unicode(text); }

util::Result<std::vector<platform::input::KeyPart>> parse_combination(std::string_view combo) {
  const std::string lowered = lower_case(combo);
  std::vector<platform::input::KeyPart> parts;
  std::size_t start = 0;
  while (start <= lowered.size()) {
    const std::size_t plus = lowered.find('+', start);
    const std::size_t end = plus == std::string::npos ? lowered.size() : plus;
    const std::string part = util::trim_unicode(std::string_view(lowered).substr(start, end - start));
    start = end + 1;
    if (!part.empty()) {
      if (const auto code = named_key(part)) {
        parts.push_back({*code, 0});
      } else if (const auto chars = to_u32(part); chars.size() == 1 && chars[0] <= 0xFFFF) {
        parts.push_back({0, chars[0]});
      } else {
        return util::fail(i18n::pick("touche inconnue : ", "unknown key: ") + part);
      }
    }
    if (plus == std::string::npos) break;
  }
  return parts;
}

}  // namespace velorin::desk::win::input
