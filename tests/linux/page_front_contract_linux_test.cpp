// The page host's contract on Linux, with WebKitGTK pages on an X display: every message
// a page sends is answered once, events reach one page or all, windows by label. The same
// cases and checks run against the Windows host (tests/win32).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "linux/virtual_display.h"
#include "platform/app.h"
#include "support/page_front_contract.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace app = platform::app;
namespace contract = test::page_front;
using nlohmann::json;

// Sends what the test asks for straight to the channel and reports what came back: the
// reply message (which the bridge reads by its id) or the rejection of the message.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
const bridge = window.__VELORIN__;
const label = window.__TEST_LABEL || 'none';
const channel = window.webkit.messageHandlers.velorin;
bridge.listen('send', (e) => {
  const { name, text, refused } = e.payload;
  // A page of the program cannot send from another origin: what WebKit refuses the same
  // way is a message that is not text.
  channel.postMessage(refused ? 42 : text).then(
    (reply) => bridge.invoke('report', { label, name, reply }),
    (err) => bridge.invoke('report', { label, name, rejected: String(err && err.message || err) }));
});
bridge.listen('ping', (e) => bridge.invoke('report', { label, ping: e.payload }));
bridge.invoke('report', { label, ready: true });
</script></body></html>)HTML";

// Members are destroyed in reverse order, so env goes first, while the runtime folder and the
// display still exist.
class PageFrontContractLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (screen.name().empty()) GTEST_SKIP() << "needs Xvfb";
    env.set("XDG_RUNTIME_DIR", util::path_to_utf8(runtime.path()));
    // Permissions are replaced, not added to, so the folder ends at exactly 0700, as the XDG rules
    // require of a runtime directory.
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  }
  test::VirtualDisplay screen;
  test::TempDir runtime;
  test::ScopedEnv env;
};

app::WindowSettings window(const std::string& label) {
  app::WindowSettings s;
  s.label = label;
  s.title = "contract-" + label;
  s.page = "/page.html";
  // dump() quotes and escapes the label into a valid script literal: one becomes "one". The page
  // reads it as it loads and reports under 'none' if it is not set by then.
  s.init_script = "window.__TEST_LABEL = " + json(label).dump() + ";";
  s.width = 200;
  s.height = 100;
  return s;
}

// app::run holds this thread while driver, started from setup, sends events, waits for the pages'
// reports and then quits. What was collected is judged only after run has returned and driver is
// joined, which is why the reads at the end take no lock.
TEST_F(PageFrontContractLinux, EveryMessageIsAnsweredOnceEventsArriveAndWindowsFollowTheirLabel) {
  std::mutex lock;
  std::vector<json> reports;  // guarded by lock
  // The waits compare this count with ==, so a surplus report does not pass for the expected
  // number.
  const auto reported = [&](const std::function<bool(const json&)>& match) {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), match));
  };
  const auto wait_for = [](const std::function<bool()>& condition) { return test::wait_until(condition); };
  // Written by driver alone and read after the join, so it needs no lock.
  std::vector<std::string> problems;
  const int calls_before = contract::calls_seen();
  std::thread driver;

  app::AppConfig config;
  config.identifier = "org.morvane.velorin.page-front-contract";
  config.windows = {window("one"), window("two")};
  app::Hooks hooks;
  hooks.asset = [](std::string_view path) -> std::optional<app::Asset> {
    if (path != "/page.html" && path != "/contract.html") return std::nullopt;
    const std::string text = kPage;
    return app::Asset{"text/html", {text.begin(), text.end()}};
  };
  // The pages' own reports are recorded here and kept from answer_call, so they do not add to the
  // calls_seen total checked at the end.
  hooks.page_call = [&](app::PageCall call) {
    if (call.command != "report") return contract::answer_call(std::move(call));
    call.reply(true, "null");
    std::lock_guard guard(lock);
    reports.push_back(json::parse(call.arguments));
    return true;
  };
  hooks.setup = [&]() -> util::Result<void> {
    driver = std::thread([&] {
      const auto stop = [&](const std::string& why) {
        problems.push_back(why);
        app::quit(2);
      };
      const auto ready = [](const json& r) { return r.contains("ready"); };
      // Each page reports ready after its listen calls, so no event sent from here on can come
      // before its listener.
      if (!wait_for([&] { return reported(ready) == 2; })) return stop("the pages never got ready");
      const auto cases = contract::call_cases();
      for (const auto& c : cases)
        app::emit("send", json{{"name", c.name}, {"text", c.text}, {"refused", c.refused}}.dump(), std::string("one"));
      const auto answer = [](const json& r) { return r.contains("name"); };
      // A rejected message also carries its name and counts as an answer. A shortfall is noted
      // without stopping, so the later checks still run.
      if (!wait_for([&] { return reported(answer) == static_cast<int>(cases.size()); }))
        problems.push_back("not every message was answered");
      // Payloads are JSON text, hence the inner quotes around "all". One ping to two and one to
      // both pages make three reports.
      app::emit("ping", R"({"to":"two"})", std::string("two"));
      app::emit("ping", R"("all")", std::nullopt);
      const auto ping = [](const json& r) { return r.contains("ping"); };
      if (!wait_for([&] { return reported(ping) == 3; })) problems.push_back("the events did not all arrive");
      for (auto& problem : contract::check_window_operations()) problems.push_back(std::move(problem));
      app::quit(0);
    });
    return {};
  };
  const int exit_code = app::run(config, std::move(hooks));
  driver.join();
  EXPECT_EQ(exit_code, 0);
  for (const auto& problem : problems) ADD_FAILURE() << problem;

  // Answers are kept as a list under each case name, so a second answer to the same message stays
  // visible to check_answers.
  std::map<std::string, std::vector<contract::Answer>> got;
  std::map<std::string, std::vector<json>> pings;
  for (const auto& r : reports) {
    if (r.contains("ping")) pings[r["label"]].push_back(r["ping"]);
    if (!r.contains("name")) continue;
    auto& answers = got[r["name"]];
    // A reply is itself JSON text inside the report and is parsed again, without exceptions: bad
    // text ends up below as a failed answer quoting the report.
    if (r.contains("rejected")) {
      answers.push_back({false, r["rejected"]});
    } else if (const auto reply = contract::read_reply(json::parse(r["reply"].get<std::string>(), nullptr, false))) {
      answers.push_back(reply->second);
    } else {
      answers.push_back({false, "unreadable reply " + r.dump()});
    }
  }
  for (const auto& problem : contract::check_answers(got, true)) ADD_FAILURE() << problem;
  // echo, fail, twice, nope; nothing refused, malformed or too large reached the program.
  EXPECT_EQ(contract::calls_seen() - calls_before, 4);
  EXPECT_EQ(pings["one"], (std::vector<json>{"all"}));
  // The comparison covers order too: the ping for this window alone was sent before the one for
  // all.
  EXPECT_EQ(pings["two"], (std::vector<json>{json{{"to", "two"}}, "all"}));
}

}  // namespace
}  // namespace velorin
