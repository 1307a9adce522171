#pragma once
#include <string>
#include <string_view>

namespace util {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

}  // namespace util
