// The Linux desktop framework in-process, on an X display: page calls with replies,
// events to one window or all, refused foreign pages. Each test runs the event loop once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <tuple>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

using nlohmann::json;

// The bound of one run of the loop: room for a web process started on a machine running
// eight tests at once.
constexpr std::chrono::seconds kPatience{90};

// Copies the characters as they are, without a terminating zero, into the byte vector that an
// asset carries.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A page that calls "echo", reports the answer, then reports every "ping" it hears.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
const bridge = window.__VELORIN__;
const label = window.__TEST_LABEL || 'none';
bridge.listen('ping', (e) => bridge.invoke('report', { label, ping: e.payload }));
bridge.invoke('echo', { v: 41 })
  .then((r) => bridge.invoke('report', { label, echo: r }))
  .then(() => bridge.invoke('nope', {}))
  .catch((err) => bridge.invoke('report', { label, rejected: String(err && err.message || err) }))
  .then(() => bridge.invoke('report', { label, ready: true }));
</script></body></html>)HTML";

// The timer is set before the navigation is tried, so "stayed" can only be reported by a document
// that is still alive 700 ms later. Were the navigation let through, the timer would go with the
// old page. The closing tag inside the string is written with a backslash because the HTML parser
// would otherwise end the outer script there.
constexpr const char* kForeignPage = R"HTML(<!doctype html><html><body><script>
// Try to leave the program's pages; the navigation must be refused.
setTimeout(() => window.__VELORIN__.invoke('report', { stayed: location.protocol }), 700);
location.href = 'data:text/html,<script>window.__VELORIN__.invoke("report",{foreign:true})<\/script>';
</script></body></html>)HTML";

// A page that posts a call nested 100,000 deep straight to the channel, then a normal one.
constexpr const char* kDeepPage = R"HTML(<!doctype html><html><body><script>
const channel = window.webkit.messageHandlers.velorin;
const deep = '{"cmd":"echo","args":{"v":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
channel.postMessage(deep)
  .then((r) => window.__VELORIN__.invoke('report', { deep: 'answered ' + r }))
  .catch((err) => window.__VELORIN__.invoke('report', { deep: String(err && err.message || err) }));
</script></body></html>)HTML";

// A display, a runtime folder and an environment made anew for each test, with run() driving one
// event loop on them. A test passes its windows and a function that sees every report and returns
// true when it has enough; it then checks exit_code before it reads what it gathered.
class FrameworkLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (screen.name().empty()) GTEST_SKIP() << "needs Xvfb";
    // Set before the loop starts, so that what the loop and its child processes put in the runtime
    // folder stays in this test's temporary one.
    env.set("XDG_RUNTIME_DIR", util::path_to_utf8(runtime.path()));
    // The XDG rules want this folder open to its owner alone (mode 0700).
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  }

  platform::app::WindowSettings settings(const std::string& label, const std::string& page) {
    platform::app::WindowSettings s;
    s.label = label;
    s.title = "test-" + label;
    s.page = page;
    // Dumping the label as JSON gives a quoted and escaped script string: one becomes
    // window.__TEST_LABEL = "one". The page sends it back with its reports, which is how reports
    // from several windows are told apart.
    s.init_script = "window.__TEST_LABEL = " + json(label).dump() + ";";
    s.width = 200;
    s.height = 100;
    return s;
  }

  // Runs the loop until done() says so (checked after each report) or kPatience passes.
  // `setup` runs once the loop's windows exist (the program makes its small windows there).
  void run(std::vector<platform::app::WindowSettings> windows, std::function<bool(const json&)> on_report,
           std::function<util::Result<void>()> setup = {}) {
    platform::app::AppConfig config;
    config.identifier = "org.morvane.velorin.framework-test";
    config.windows = std::move(windows);
    platform::app::Hooks hooks;
    hooks.setup = std::move(setup);
    // Serves the three test pages from memory; any other path gives an empty optional.
    hooks.asset = [](std::string_view path) -> std::optional<platform::app::Asset> {
      if (path == "/page.html") return platform::app::Asset{"text/html", bytes(kPage)};
      if (path == "/deep.html") return platform::app::Asset{"text/html", bytes(kDeepPage)};
      if (path == "/foreign.html") return platform::app::Asset{"text/html", bytes(kForeignPage)};
      return {};
    };
    // Answers the two commands the pages use. False stands for an unknown command: the "nope" call
    // of kPage takes that way and must come back to the page as a rejection.
    hooks.page_call = [on_report](platform::app::PageCall call) {
      const json args = json::parse(call.arguments);
      if (call.command == "echo") {
        // The page sends 41 and must get 42 back, with the label of the window the call came from,
        // which shows that the call and its reply belong to the same window.
        call.reply(true, json{{"v", args["v"].get<int>() + 1}, {"from", call.window}}.dump());
        return true;
      }
      if (call.command == "report") {
        // Replied to before on_report runs, since that may end the loop. kPage waits for this
        // reply before its next call, so a report left unanswered would stall its chain.
        call.reply(true, "null");
        if (on_report(args)) platform::app::quit(0);
        return true;
      }
      return false;
    };
    // Lives until run() returns. When the reports never come, it ends the loop with 3 rather than
    // 0, and the test fails on exit_code instead of hanging.
    const test::Watchdog watchdog(kPatience, [] { platform::app::quit(3); });
    exit_code = platform::app::run(config, std::move(hooks));
  }

  // Members are destroyed in reverse order: the environment first, then the runtime folder, then
  // the display.
  test::VirtualDisplay screen;
  test::TempDir runtime;
  test::ScopedEnv env;
  // Stays -1 until a loop has returned, so a loop that never ran can't pass for a success.
  int exit_code = -1;
};

TEST_F(FrameworkLinux, PageCallsGetRepliesAndEventsReachOneWindowOrAll) {
  std::map<std::string, std::vector<json>> reports;
  int ready = 0;
  run({settings("one", "/page.html"), settings("two", "/page.html")}, [&](const json& report) {
    const std::string label = report.value("label", "");
    reports[label].push_back(report);
    // The pings wait for both pages to be ready, as a page calls listen before anything else. The
    // counter moves only on "ready" reports, one per page.
    if (report.contains("ready") && ++ready == 2) {
      // The ping for one window goes out before the ping for all: if it leaked to "one", it would
      // be that window's fourth report, where "all" is expected.
      platform::app::emit("ping", R"({"to":"two"})", std::string("two"));
      platform::app::emit("ping", R"("all")", std::nullopt);
    }
    // Three reports per page (echo, rejected, ready), then one ping for "one" and two for "two": 4
    // and 5.
    return reports["one"].size() == 4 && reports["two"].size() == 5;
  });
  ASSERT_EQ(exit_code, 0) << "the pages did not report in time";
  for (const char* label : {"one", "two"}) {
    const auto& r = reports[label];
    EXPECT_EQ(r[0]["echo"], (json{{"v", 42}, {"from", label}})) << label;
    EXPECT_NE(r[1]["rejected"].get<std::string>().find("nope"), std::string::npos) << r[1].dump();
    EXPECT_TRUE(r[2]["ready"].get<bool>());
  }
  EXPECT_EQ(reports["one"][3]["ping"], "all");
  EXPECT_EQ(reports["two"][3]["ping"], (json{{"to", "two"}}));
  EXPECT_EQ(reports["two"][4]["ping"], "all");
}

// The WebKit web processes below this process, at any depth.
int web_processes() {
  // Reads the parent and name of every process first, then climbs from each web process towards
  // this one, since helpers may stand between them.
  std::map<long, long> parent;
  std::map<long, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    // A process may end between the listing and this read; the line is then empty, no parenthesis
    // is found and the entry is skipped.
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    // Searched from the end because a process name may itself hold parentheses. In "12 (cat) S 7",
    // the last one is at 7 and the parent's number starts at 7 + 4 = 11.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    name[std::stol(id)] = line.substr(open + 1, close - open - 1);
    parent[std::stol(id)] = std::strtol(line.c_str() + close + 4, nullptr, 10);  // after ") S "
  }
  int count = 0;
  for (const auto& [pid, comm] : name) {
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;  // the kernel keeps 15 characters
    // Stops at process 1 or at a parent missing from the listing, which counts as 0.
    for (long up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == getpid()) {
        ++count;
        break;
      }
  }
  return count;
}

TEST_F(FrameworkLinux, ThePagesShareOneWebProcess) {
  int ready = 0;
  int processes = -1;
  run(
      {settings("first", "/page.html")},
      [&](const json& report) {
        // Counted inside the third "ready" report, while the loop still runs and the three pages
        // are open; after run() returns the web processes may be gone.
        if (report.contains("ready") && ++ready == 3) processes = web_processes();
        return ready == 3;
      },
      [this]() -> util::Result<void> {
        // Made after the first page, as the program makes its small windows.
        for (const char* label : {"second", "third"})
          TRY(platform::app::create_window(settings(label, "/page.html")));
        return {};
      });
  ASSERT_EQ(exit_code, 0) << "the pages did not report in time";
  EXPECT_EQ(processes, 1);
}

TEST_F(FrameworkLinux, DeeplyNestedCallsAreRefusedBeforeTheyAreRead) {
  std::vector<json> reports;
  run({settings("deep", "/deep.html")}, [&](const json& report) {
    reports.push_back(report);
    // Both outcomes report "deep", so an answered call also ends the loop and then fails on the
    // text below.
    return report.contains("deep");
  });
  ASSERT_EQ(exit_code, 0) << "the page did not report in time";
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0]["deep"].get<std::string>().find("too deeply nested"), std::string::npos) << reports[0].dump();
}

TEST_F(FrameworkLinux, NavigationAwayFromTheProgramsPagesIsRefused) {
  std::vector<json> reports;
  run({settings("nav", "/foreign.html")}, [&](const json& report) {
    reports.push_back(report);
    // A "foreign" report doesn't end the loop but is kept, so it would make the count below 2.
    return report.contains("stayed");
  });
  ASSERT_EQ(exit_code, 0);
  ASSERT_EQ(reports.size(), 1u) << reports.front().dump();
  EXPECT_EQ(reports[0]["stayed"], "velorin:");
}

TEST_F(FrameworkLinux, WindowCallsAfterTheLoopStoppedReturnAtOnce) {
  platform::app::AppConfig config;
  config.identifier = "org.morvane.velorin.framework-test";
  config.windows = {settings("one", "/page.html")};
  platform::app::Hooks hooks;
  // Quits before any page has to report, so this test needs neither page_call nor an asset.
  hooks.setup = []() -> util::Result<void> {
    platform::app::quit(0);
    return {};
  };
  ASSERT_EQ(platform::app::run(config, std::move(hooks)), 0);
  // From another thread, as the program's workers call: nothing may wait for a loop that is gone.
  auto calls = std::async(std::launch::async, [this] {
    const bool exists = platform::app::window_exists("one");
    const bool visible = platform::app::is_visible("one");
    platform::app::show("one");
    const auto created = platform::app::create_window(settings("two", "/page.html"));
    return std::make_tuple(exists, visible, created);
  });
  // The limit turns a call stuck on the stopped loop into a failure with a message; get() is
  // reached only once the result is there.
  ASSERT_EQ(calls.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a window call never returned";
  const auto [exists, visible, created] = calls.get();
  EXPECT_FALSE(exists);
  EXPECT_FALSE(visible);
  EXPECT_FALSE(created.ok());
}

}  // namespace
}  // namespace velorin
