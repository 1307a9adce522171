#pragma once
#include <string>
#include <string_view>

namespace util {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// The same text, written at the end of `out` (a request body being built, say).
void base64_append(std::string& out, std::string_view bytes);

}  // namespace util
