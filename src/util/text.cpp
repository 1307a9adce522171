/*
 * Trims and cuts UTF-8 text, fills patterns, and converts numbers without the process locale. The
 * trimming and cutting step through the bytes by the length each lead byte announces, so a cut
 * does not fall inside a well-formed character. Number output and input both rest on the charconv
 * functions; reading adds its own grammar check before them and its own choice between infinity
 * and zero after them.
 */
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <cstdint>

namespace util {
namespace {

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The caller must have checked that len bytes exist from pos on. The payload bits are joined
// without looking at the continuation marks: E2 80 83 gives 0x2000 + 0 + 3 = U+2003, a space.
std::uint32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (len) {
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    case 4: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    default: return b(0);
  }
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto len = sequence_length(static_cast<unsigned char>(text[start]));
    // The length test comes first, since a sequence cut off by the end of the text must not be
    // decoded.
    if (start + len > text.size() || !is_space(decode_at(text, start, len))) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Going backwards, the lead byte has to be found first: step over continuation bytes, looking
    // at four bytes at most, the longest sequence.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
    const auto len = sequence_length(static_cast<unsigned char>(text[lead]));
    // The sequence has to end exactly at end. A lead E3 followed by a single continuation byte
    // announces three bytes, so the trim stops there and keeps them.
    if (lead + len != end || !is_space(decode_at(text, lead, len))) break;
    end = lead;
  }
  return std::string(text.substr(start, end - start));
}

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
    const auto len = sequence_length(static_cast<unsigned char>(text[pos]));
    // A last sequence that is cut short would carry pos past the end.
    pos = std::min(text.size(), pos + len);
  }
  return std::string(text.substr(0, pos));
}

std::string fill_in(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text(pattern);
  std::size_t from = 0;
  for (const auto value : values) {
    const auto at = text.find("{}", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // Continues behind the inserted value: "{} of {}" with the values "{}" and "3" gives "{} of
    // 3".
    from = at + value.size();
  }
  return text;
}

std::string fixed_decimals(double value, int decimals) {
  char buffer[400];  // the largest double written out in full, plus its decimals
  // Decimals outside 0 to 17 are clamped, so the longest output is a sign, 309 digits, a point and
  // 17 decimals: 328 characters, within the buffer.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                     std::clamp(decimals, 0, 17));
  if (written.ec != std::errc()) return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
  return std::string(buffer, written.ptr);
}

std::optional<double> read_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    // from_chars does not accept a leading "+", so the sign is taken off here and applied to the
    // result at the end. A second sign fails the digit check below.
    body.remove_prefix(1);
  }
  // The grammar first: from_chars alone would also take "inf", "nan" and hexadecimal forms.
  std::size_t i = 0;
  std::size_t whole_digits = 0;
  std::size_t fraction_digits = 0;
  bool point = false;
  // Where the first non-zero digit stands: its index among the whole digits, or among
  // the fraction's, to tell a value too large from one too small.
  std::optional<std::size_t> first_whole;
  std::optional<std::size_t> first_fraction;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (c >= '0' && c <= '9') {
      // Only the first non-zero digit is noted, and before the counter moves, so its index counts
      // the digits ahead of it on its side of the point.
      if (c != '0' && !first_whole && !first_fraction) {
        if (point) {
          first_fraction = fraction_digits;
        } else {
          first_whole = whole_digits;
        }
      }
      ++(point ? fraction_digits : whole_digits);
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // One digit on either side is enough: "5." and ".5" pass, "." and "e5" do not.
  if (whole_digits + fraction_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) exponent_negative = body[j++] == '-';
    if (j >= body.size()) return std::nullopt;
    for (; j < body.size(); ++j) {
      if (body[j] < '0' || body[j] > '9') return std::nullopt;
      // The cap keeps a long exponent from overflowing. This number only serves the range decision
      // below; from_chars reads the exponent from the text itself.
      exponent = std::min<long long>(exponent * 10 + (body[j] - '0'), 100000);
    }
    if (exponent_negative) exponent = -exponent;
  }
  double value = 0;
  const auto read = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (read.ec == std::errc::result_out_of_range) {
    // The power of ten of the first significant digit: at 10^0 or above the value is too
    // large, below it too small.
    long long power = exponent;
    // "123e400" has its first digit at 400 + 2 = 402 and becomes infinity; "0.001e-400" has it at
    // -400 - 3 = -403 and becomes zero.
    if (first_whole) power += static_cast<long long>(whole_digits - 1 - *first_whole);
    if (first_fraction) power -= static_cast<long long>(*first_fraction + 1);
    value = (first_whole || first_fraction) && power >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (read.ec != std::errc() || read.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace util
