// The messages both page hosts exchange with the pages.
#include "platform/page_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  const Case cases[] = {
      {R"({"id":7,"cmd":"place","args":{"x":1,"y":-2}})", 7, "place", R"({"x":1,"y":-2})"},
      {R"({"id":1,"cmd":"appearance"})", 1, "appearance", "{}"},
      {R"({"cmd":"ui_event","id":9007199254740991,"args":{"text":"é \"q\""}})", 9007199254740991, "ui_event",
       R"({"text":"é \"q\""})"},
      {R"({"id":2,"cmd":"x","args":[1,2]})", 2, "x", "[1,2]"},
  };
  for (const auto& c : cases) {
    const auto call = bridge::parse_call(c.text);
    ASSERT_TRUE(call.has_value()) << c.text;
    EXPECT_EQ(call->id, c.id) << c.text;
    EXPECT_EQ(call->command, c.command) << c.text;
    EXPECT_EQ(json::parse(call->arguments), json::parse(c.arguments)) << c.text;
  }
}

TEST(PageBridge, IgnoresWhatIsNotACall) {
  for (const char* text :
       {"", "null", "[]", "\"text\"", "{", R"({"cmd":"place"})", R"({"id":"1","cmd":"place"})",
        R"({"id":1.5,"cmd":"place"})", R"({"id":1,"cmd":3})", R"({"id":1})", R"({"event":"ping","payload":1})"})
    EXPECT_FALSE(bridge::parse_call(text).has_value()) << text;
}

TEST(PageBridge, OversizedOrDeeplyNestedCallsAreNotRead) {
  // 100,000 levels would overflow the stack of a recursive reader.
  const std::string deep = R"({"id":1,"cmd":"place","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(bridge::parse_call(deep).has_value());
  const std::string big = R"({"id":1,"cmd":"place","args":")" + std::string(platform::app::kMaxCallBytes + 2048, 'a') + "\"}";
  EXPECT_FALSE(bridge::parse_call(big).has_value());
  // Nesting the program's own calls never reach is still read.
  const std::string nested = R"({"id":1,"cmd":"place","args":)" + std::string(20, '[') + std::string(20, ']') + "}";
  EXPECT_TRUE(bridge::parse_call(nested).has_value());
}

TEST(PageBridge, RepliesCarryTheResultOrTheRejection) {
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
  EXPECT_EQ(json::parse(*bridge::event_message("ping", R"("all")")), (json{{"event", "ping"}, {"payload", "all"}}));
  EXPECT_FALSE(bridge::event_message("ping", "{not json").has_value());
}

}  // namespace
}  // namespace velorin
