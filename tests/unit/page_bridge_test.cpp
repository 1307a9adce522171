// The messages both page hosts exchange with the pages.
#include "platform/page_bridge.h"
#include "platform/page_front.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velorin {
namespace {

namespace bridge = platform::page_bridge;
using nlohmann::json;

TEST(PageBridge, ReadsWellFormedCalls) {
  struct Case {
    const char* text;
    std::int64_t id;
    const char* command;
    const char* arguments;
  };
  // The order of the keys is free, missing arguments become an empty object, and an array is
  // accepted as arguments. 9007199254740991 is 2^53 - 1, the largest integer up to which
  // JavaScript numbers are exact.
  const Case cases[] = {
      {R"({"id":7,"cmd":"place","args":{"x":1,"y":-2}})", 7, "place", R"({"x":1,"y":-2})"},
      {R"({"id":1,"cmd":"appearance"})", 1, "appearance", "{}"},
      {R"({"cmd":"ui_event","id":9007199254740991,"args":{"text":"é \"q\""}})", 9007199254740991, "ui_event",
       R"({"text":"é \"q\""})"},
      {R"({"id":2,"cmd":"x","args":[1,2]})", 2, "x", "[1,2]"},
  };
  for (const auto& c : cases) {
    const auto call = bridge::parse_call(c.text);
    ASSERT_TRUE(call.ok()) << c.text;
    EXPECT_EQ(call->id, c.id) << c.text;
    EXPECT_EQ(call->command, c.command) << c.text;
    // Both sides are parsed before comparing, so spacing and key order in the returned text do not
    // matter.
    EXPECT_EQ(json::parse(call->arguments), json::parse(c.arguments)) << c.text;
  }
}

TEST(PageBridge, IgnoresWhatIsNotACall) {
  // Some of these are not JSON at all. Others are valid JSON that is no call: the wrong type at
  // the top, an id or command that is missing or of the wrong type (the id must be an integer, so
  // "1" and 1.5 fail), or an event message.
  for (const char* text :
       {"", "null", "[]", "\"text\"", "{", R"({"cmd":"place"})", R"({"id":"1","cmd":"place"})",
        R"({"id":1.5,"cmd":"place"})", R"({"id":1,"cmd":3})", R"({"id":1})", R"({"event":"ping","payload":1})"})
    EXPECT_TRUE(bridge::parse_call(text).failed_with(util::ErrorKind::malformed)) << text;
}

TEST(PageBridge, OversizedOrDeeplyNestedCallsAreNotRead) {
  // 100,000 levels would overflow the stack of a recursive reader.
  const std::string deep = R"({"id":1,"cmd":"place","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The text is well-formed JSON, yet it is reported as too_large and not as malformed, the same
  // kind as for a call with too many bytes.
  EXPECT_TRUE(bridge::parse_call(deep).failed_with(util::ErrorKind::too_large));
  // Flat on purpose: the argument string alone passes the byte limit by 2048, so nesting plays no
  // part in this refusal.
  const std::string big = R"({"id":1,"cmd":"place","args":")" + std::string(platform::app::kMaxCallBytes + 2048, 'a') + "\"}";
  EXPECT_TRUE(bridge::parse_call(big).failed_with(util::ErrorKind::too_large));
  // Nesting the program's own calls never reach is still read.
  const std::string nested = R"({"id":1,"cmd":"place","args":)" + std::string(20, '[') + std::string(20, ']') + "}";
  EXPECT_TRUE(bridge::parse_call(nested).ok());
}

// A message too large or too deep to read is still answered by its id, read from its
// opening alone; whatever does not open as the bridge writes a call has no id.
TEST(PageBridge, TheIdOfACallIsReadFromItsOpeningAlone) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
  };
  // An id counts only when the text starts with exactly {"id": followed by an integer and a comma.
  // That is why {"id":7} and a space after the brace give none, while 12 is found although the
  // rest could never be parsed. Eighteen digits are accepted and nineteen are not, even for a
  // value that would still fit in 64 bits.
  const Case cases[] = {
      {R"({"id":7,"cmd":"place"})", 7},
      {R"({"id":-3,"cmd":"x"})", -3},
      {R"({"id":12,)" + std::string(100000, '['), 12},
      {R"({"id":123456789012345678,"cmd":"x"})", 123456789012345678},
      {R"({"id":1234567890123456789,"cmd":"x"})", std::nullopt},  // past what 64 bits surely hold
      {R"({"id":7})", std::nullopt},
      {R"({"id":,"cmd":"x"})", std::nullopt},
      {R"({"id":-,"cmd":"x"})", std::nullopt},
      {R"({"id":"7","cmd":"x"})", std::nullopt},
      {R"({"id":7.5,"cmd":"x"})", std::nullopt},
      {R"({ "id":7,"cmd":"x"})", std::nullopt},
      {R"({"cmd":"x","id":7})", std::nullopt},
      {R"({"id":7)", std::nullopt},
      {"", std::nullopt},
      {"not a call", std::nullopt},
  };
  // One row is over 100,000 characters long, so only its start goes into the failure message.
  for (const auto& c : cases) EXPECT_EQ(platform::front::leading_id(c.text), c.id) << c.text.substr(0, 40);
}

TEST(PageBridge, RepliesCarryTheResultOrTheRejection) {
  // On success the third argument is JSON text that is embedded as a value, so "null" gives a null
  // result and not a string. On failure it is plain text and becomes the error string.
  EXPECT_EQ(json::parse(bridge::reply_message(3, true, R"({"v":42})")),
            (json{{"id", 3}, {"ok", true}, {"result", {{"v", 42}}}}));
  EXPECT_EQ(json::parse(bridge::reply_message(4, true, "null")), (json{{"id", 4}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(json::parse(bridge::reply_message(5, false, "command nope not found")),
            (json{{"id", 5}, {"ok", false}, {"error", "command nope not found"}}));
  // A broken result never reaches the page as a broken message.
  EXPECT_EQ(json::parse(bridge::reply_message(6, true, "{oops")),
            (json{{"id", 6}, {"ok", false}, {"error", "invalid result"}}));
}

TEST(PageBridge, EventsNameTheEventAndCarryThePayload) {
  EXPECT_EQ(json::parse(*bridge::event_message("bar-show", R"({"at":[1,2]})")),
            (json{{"event", "bar-show"}, {"payload", {{"at", {1, 2}}}}}));
  // The payload is JSON text as well: the inner quotes make it a JSON string, which arrives as
  // "all".
  EXPECT_EQ(json::parse(*bridge::event_message("ping", R"("all")")), (json{{"event", "ping"}, {"payload", "all"}}));
  // An event with a broken payload yields no message at all, whereas reply_message turns a broken
  // result into an error reply that still carries the id.
  EXPECT_FALSE(bridge::event_message("ping", "{not json").has_value());
}

}  // namespace
}  // namespace velorin
