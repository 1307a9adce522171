#pragma once
// Strict decoding of page-call arguments by key. A value of the wrong kind, or a
// missing one where a value is required, rejects the whole call.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace velorin::lib {

// The rejection of one argument; its text names the key and the command.
struct ArgumentError {
  std::string message;
};

class Arguments {
 public:
  Arguments(std::string command, nlohmann::json object);

  // An integer within the signed 32-bit range (a fraction, a text or null is refused).
  std::int32_t i32(const char* key) const;
  // Any number.
  double f64(const char* key) const;
  // A string.
  std::string text(const char* key) const;
  // A string, or none for null or a missing key.
  std::optional<std::string> optional_text(const char* key) const;
  // Null or a missing key give none; otherwise exactly two i32.
  std::optional<std::pair<std::int32_t, std::int32_t>> optional_point(const char* key) const;
  // Null or a missing key give none; otherwise exactly four i32 (x, y, width, height).
  std::optional<std::array<std::int32_t, 4>> optional_rect(const char* key) const;

 private:
  const nlohmann::json* member(const char* key) const;
  [[noreturn]] void reject(const char* key, const char* expected) const;
  static std::optional<std::int32_t> as_i32(const nlohmann::json& value);

  std::string command_;
  std::shared_ptr<const nlohmann::json> object_;  // never null
};

}  // namespace velorin::lib
