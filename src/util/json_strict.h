#pragma once
// JSON reading that refuses an object holding the same key twice (the lenient
// reader keeps the last value silently, which hides a malformed file or reply).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace util {

// The value, or the reader's description of what is wrong with the text.
Result<nlohmann::json> parse_json_strict(std::string_view text);

// Whether arrays and objects in the text nest no deeper than max_depth (brackets
// inside strings do not count). A cheap pass before anything that walks a JSON value
// recursively (copying, writing it out), so that outside text cannot exhaust the stack.
bool json_depth_within(std::string_view text, std::size_t max_depth);

}  // namespace util
