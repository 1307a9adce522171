// The page bridge script over the WebView2 transport (chrome.webview), run in Node with a
// stand-in for chrome.webview: wine has no browser, so this is where the script's Windows
// side runs for real. The WebKitGTK side runs in the framework tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/page_bridge.h"
#include "support/test_support.h"

namespace velorin {
namespace {

using nlohmann::json;

// Plays the engine: records what the page posts, hands it web messages, and prints what
// the page saw as one JSON object.
constexpr const char* kHarness = R"JS(
const sent = [];
let deliver = null;
globalThis.window = globalThis;
globalThis.top = globalThis;
window.chrome = { webview: {
  postMessage(text) { sent.push(text); },
  addEventListener(type, fn) { if (type === 'message') deliver = fn; },
} };
eval(require('fs').readFileSync(process.argv[2], 'utf8'));
const seen = { events: [] };
(async () => {
  const bridge = window.__VELORIN__;
  seen.frozen = Object.isFrozen(bridge);
  const stop = await bridge.listen('ping', (e) => seen.events.push(e.payload));
  const answer = bridge.invoke('echo', { v: 41 });
  const refused = bridge.invoke('nope');
  seen.sent = sent.map((t) => JSON.parse(t));
  // The host's messages, as its C++ side wrote them.
  const fromHost = JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'));
  for (const text of fromHost.slice(0, -1)) deliver({ data: text });
  deliver({ data: 'not json' });
  deliver({ data: { id: 1 } });
  seen.answer = await answer;
  seen.refused = await refused.then(() => 'resolved', (e) => e.message);
  stop();
  deliver({ data: fromHost[fromHost.length - 1] });
  console.log(JSON.stringify(seen));
})();
)JS";

TEST(PageBridgeScript, CallsAndEventsTravelOverWebMessages) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs node";
  test::TempDir dir;
  const auto script = dir.path() / "bridge.js";
  const auto harness = dir.path() / "harness.js";
  const auto from_host = dir.path() / "from_host.json";
  const auto out = dir.path() / "out.json";
  namespace bridge = platform::page_bridge;
  // An event, the second call's rejection before the first call's answer, a second answer
  // to the first call (ignored), and an event after the listener stopped.
  const json messages = json::array(
      {*bridge::event_message("ping", R"({"to":"all"})"), bridge::reply_message(2, false, "command nope not found"),
       bridge::reply_message(1, true, R"({"v":42})"), bridge::reply_message(1, true, R"("twice")"),
       *bridge::event_message("ping", R"("after")")});
  test::write_file(script, bridge::kScript);
  test::write_file(harness, kHarness);
  test::write_file(from_host, messages.dump());
  const std::string command =
      "node '" + harness.string() + "' '" + script.string() + "' '" + from_host.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const json seen = json::parse(test::read_file(out));

  EXPECT_TRUE(seen["frozen"].get<bool>());
  // The calls as the host reads them.
  ASSERT_EQ(seen["sent"].size(), 2u);
  const auto first = platform::page_bridge::parse_call(seen["sent"][0].dump());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->command, "echo");
  EXPECT_EQ(json::parse(first->arguments), (json{{"v", 41}}));
  const auto second = platform::page_bridge::parse_call(seen["sent"][1].dump());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->command, "nope");
  EXPECT_EQ(second->arguments, "{}");
  // Replies, in any order, each settling its own call once.
  EXPECT_EQ(seen["answer"], (json{{"v", 42}}));
  EXPECT_EQ(seen["refused"], "command nope not found");
  // The event reached its listener, and nothing after the listener stopped.
  EXPECT_EQ(seen["events"], (json::array({json{{"to", "all"}}})));
}

}  // namespace
}  // namespace velorin
