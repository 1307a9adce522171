/*
 * Guards the reading of JSON text in two independent ways: a full parse that also watches for
 * repeated keys, and a single scan that measures nesting without building any value.
 */
#include "util/json_strict.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace util {

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  // One set per object still open, innermost last, so the same key may appear in a nested or
  // sibling object.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  std::string duplicate_key;
  const nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    switch (event) {
      case nlohmann::json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case nlohmann::json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case nlohmann::json::parse_event_t::key:
        // Only the first repeated key is remembered for the message. Parsing goes on, so a later
        // syntax error is reported instead of the duplicate.
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = true;
          duplicate_key = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    auto value = nlohmann::json::parse(text.begin(), text.end(), check);
    if (duplicate) return fail("duplicate key \"" + duplicate_key + "\"");
    return value;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With max_depth 1, "[1]" passes and "[[" fails at its second bracket; 0 refuses any array
      // or object. Syntax is not checked here.
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace util
