#pragma once
// UTF-8 / UTF-16 helpers shared by the portable code and both platform backends.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

namespace util {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes UTF-8; every malformed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Encodes UTF-16; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Strict variant: nothing when the UTF-16 holds an unpaired surrogate.
bool utf16_is_valid(std::u16string_view text);

// Paths are kept as UTF-8 text in the program; these convert without going
// through the ANSI code page on Windows.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Number of Unicode scalar values in a UTF-8 text (malformed bytes count one each).
std::size_t count_chars(std::string_view text);

// A text as UTF-16LE bytes with a terminating zero (the registry's REG_SZ data).
std::vector<std::uint8_t> utf16le_bytes(std::string_view text);

// UTF-16LE bytes back to text, stopping at the first zero unit.
std::string text_from_utf16le(const std::vector<std::uint8_t>& bytes);

}  // namespace util
