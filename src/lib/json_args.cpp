/*
 * Looks page-call arguments up in one shared, immutable JSON object and converts them without
 * guessing at a wrong kind. Getters find their value through member and hand a bad one to reject,
 * which throws ArgumentError. Integers, alone or inside arrays, pass through as_i32, which reports
 * failure as none so that the caller can word the rejection.
 */
#include "lib/json_args.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace velorin::lib {

Arguments::Arguments(std::string command, nlohmann::json object)
    : command_(std::move(command)), object_(std::make_shared<const nlohmann::json>(std::move(object))) {}

// A payload that is not an object counts as having no keys: required getters then reject, optional
// ones give none. The pointer refers into object_ and must not outlive it.
const nlohmann::json* Arguments::member(const char* key) const {
  if (!object_->is_object()) return nullptr;
  const auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

void Arguments::reject(const char* key, const char* expected) const {
  throw ArgumentError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: expected " +
                      expected};
}

std::optional<std::int32_t> Arguments::as_i32(const nlohmann::json& value) {
  // Must come first, because is_number_integer is also true for unsigned values: read as signed,
  // 18446744073709551615 would become -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  // Floating-point numbers end here too, even a whole one such as 3.0.
  return std::nullopt;
}

std::int32_t Arguments::i32(const char* key) const {
  const auto* value = member(key);
  // reject does not return, so value is non-null below.
  if (value == nullptr) reject(key, "an i32");
  const auto v = as_i32(*value);
  if (!v) reject(key, "an i32");
  return *v;
}

double Arguments::f64(const char* key) const {
  const auto* value = member(key);
  // Integers are accepted as well and converted; beyond 2^53 they may be rounded.
  if (value == nullptr || !value->is_number()) reject(key, "an f64");
  return value->get<double>();
}

std::string Arguments::text(const char* key) const {
  const auto* value = member(key);
  if (value == nullptr || !value->is_string()) reject(key, "a string");
  return value->get<std::string>();
}

std::optional<std::string> Arguments::optional_text(const char* key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) reject(key, "a string or null");
  return value->get<std::string>();
}

std::optional<std::pair<std::int32_t, std::int32_t>> Arguments::optional_point(const char* key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // The size is checked before indexing, since operator[] on a const array does no bounds check.
  if (!value->is_array() || value->size() != 2) reject(key, "an array of two i32 or null");
  const auto x = as_i32((*value)[0]);
  const auto y = as_i32((*value)[1]);
  if (!x || !y) reject(key, "an array of two i32 or null");
  return std::make_pair(*x, *y);
}

std::optional<std::array<std::int32_t, 4>> Arguments::optional_rect(const char* key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_array() || value->size() != 4) reject(key, "an array of four i32 or null");
  std::array<std::int32_t, 4> rect{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = as_i32((*value)[i]);
    // One bad element rejects the whole call, so no partly filled rectangle is returned.
    if (!n) reject(key, "an array of four i32 or null");
    rect[i] = *n;
  }
  return rect;
}

}  // namespace velorin::lib
