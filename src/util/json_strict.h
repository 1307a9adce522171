#pragma once
// JSON reading that refuses an object holding the same key twice (the lenient
// reader keeps the last value silently, which hides a malformed file or reply).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace util {

struct JsonRead {
  std::optional<nlohmann::json> value;  // set on success
  std::string error;                    // the reader's description otherwise
};

JsonRead parse_json_strict(std::string_view text);

}  // namespace util
