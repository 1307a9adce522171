// The events sent to the pages: the table against the pages' own handlers, and the
// handshake that holds what a page would miss while it loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/commands.h"
#include "page_events/page_events.h"
#include "platform/app.h"
#include "platform/page_front.h"
#include "support/test_support.h"

namespace velorin {
namespace {

using nlohmann::json;

std::filesystem::path web_src() { return std::filesystem::path(VELORIN_SOURCE_DIR) / "web" / "src"; }

// The keys of the overlay's handler table in events.js: its members one level inside
// `const handlers = {`, as `name(` or `'name'(`.
std::set<std::string> overlay_handlers() {
  const std::string text = test::read_file(web_src() / "lib" / "events.js");
  const auto start = text.find("const handlers = {");
  EXPECT_NE(start, std::string::npos);
  if (start == std::string::npos) return {};
  const std::regex member(R"(^\s*'?([A-Za-z][\w-]*)'?\s*\()");
  std::set<std::string> names;
  int depth = 0;
  std::size_t line_start = start;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      line_start = i + 1;
      if (depth == 1) {
        const auto end = text.find('\n', line_start);
        const std::string line = text.substr(line_start, end - line_start);
        std::smatch m;
        if (std::regex_search(line, m, member)) names.insert(m[1]);
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) break;
    }
  }
  return names;
}

// What each role of ui.js listens to: its builders by role, and the events each
// builder's function listens to.
std::map<std::string, std::set<std::string>> ui_listeners() {
  const std::string text = test::read_file(web_src() / "ui.js");
  std::smatch table;
  EXPECT_TRUE(std::regex_search(text, table, std::regex(R"(const builders = \{([^}]*)\})")));
  std::map<std::string, std::set<std::string>> roles;
  const std::string entries = table[1];
  const std::regex entry(R"((\w+)\s*:\s*(\w+))");
  for (std::sregex_iterator it(entries.begin(), entries.end(), entry), end; it != end; ++it) {
    const std::string function = (*it)[2];
    const auto begin = text.find("function " + function + "(");
    EXPECT_NE(begin, std::string::npos) << function;
    if (begin == std::string::npos) continue;
    const auto next = text.find("\nfunction ", begin + 1);
    const auto stop = std::min(next, text.find("\nconst builders", begin));
    const std::string body = text.substr(begin, stop - begin);
    auto& heard = roles[(*it)[1]];
    const std::regex listen(R"(listen\('([^']+)')");
    for (std::sregex_iterator l(body.begin(), body.end(), listen), lend; l != lend; ++l) heard.insert((*l)[1]);
  }
  return roles;
}

TEST(PageEventTable, IsWhatThePagesListenTo) {
  std::set<std::string> overlay;
  std::map<std::string, std::set<std::string>> small_windows;
  std::set<std::string> names;
  for (const auto& event : page_events::table()) {
    EXPECT_TRUE(names.insert(event.name).second) << "twice: " << event.name;
    EXPECT_EQ(&page_events::event(event.id), &event) << event.name;
    if (event.page == page_events::Page::overlay) {
      EXPECT_STREQ(event.window, "overlay") << event.name;
      overlay.insert(event.name);
    } else {
      small_windows[event.window].insert(event.name);
    }
  }
  EXPECT_EQ(overlay, overlay_handlers());
  EXPECT_EQ(small_windows, ui_listeners());

  // Every literal listen() under web/src is one of the small windows' events above (the
  // overlay listens through its handler table).
  std::set<std::string> ui_events;
  for (const auto& [role, heard] : ui_listeners()) ui_events.insert(heard.begin(), heard.end());
  const std::regex listen(R"(listen\(\s*['"`]([^'"`]+)['"`])");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(web_src())) {
    if (entry.path().extension() != ".js") continue;
    const std::string text = test::read_file(entry.path());
    for (std::sregex_iterator l(text.begin(), text.end(), listen), end; l != end; ++l)
      EXPECT_TRUE(ui_events.count((*l)[1])) << entry.path() << " listens to " << (*l)[1];
  }
}

// Records the deliveries to the pages; no page is ready until a test says so.
class Handshake : public ::testing::Test {
 protected:
  struct Delivered {
    std::string event, payload, window;
    bool operator==(const Delivered&) const = default;
  };
  Handshake() {
    page_events::reset();
    page_events::services().install(page_events::Services{
        .deliver = [this](const std::string& event, const std::string& payload,
                          const std::string& window) -> util::Status {
          std::lock_guard<std::mutex> guard(lock_);
          delivered_.push_back({event, payload, window});
          return {};
        },
    });
  }
  ~Handshake() override {
    page_events::services().reset();
    page_events::reset();
  }
  std::vector<Delivered> delivered() {
    std::lock_guard<std::mutex> guard(lock_);
    return delivered_;
  }
  // The page of the window calls "ready", as ui.js and main.js do once they listen.
  static bool say_ready(const std::string& window) {
    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    const bool handled = lib::invoke_handler(platform::app::PageCall{
        window, "ready", "{}", [answered](bool ok, const std::string&) { answered->set_value(ok); }});
    return handled && answer.get();
  }

 private:
  std::mutex lock_;
  std::vector<Delivered> delivered_;
};

// The prompt opened while its page still loads: the opening reaches the page once it
// listens, so the Enter that follows is not ignored.
TEST_F(Handshake, AnEventSentBeforeThePageIsReadyArrivesOnceItSaysSo) {
  ASSERT_TRUE(page_events::send(page_events::Id::prompt_open, {{"hint", "Ask"}, {"keep", false}}).ok());
  EXPECT_TRUE(delivered().empty());
  ASSERT_TRUE(say_ready("prompt"));
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"prompt-open", R"({"hint":"Ask","keep":false})", "prompt"}}));
  // From then on at once; a second "ready" sends nothing twice.
  page_events::emit(page_events::Id::prompt_open, {{"hint", "Again"}, {"keep", true}});
  ASSERT_TRUE(say_ready("prompt"));
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"prompt-open", R"({"hint":"Ask","keep":false})", "prompt"},
                                                 {"prompt-open", R"({"hint":"Again","keep":true})", "prompt"}}));
}

// The page loads again (a reload): its old listeners are gone, so what is sent while
// the new page loads waits for the new page's "ready", as at the first load.
TEST_F(Handshake, APageThatLoadsAgainIsHeldUntilItSaysReadyAgain) {
  ASSERT_TRUE(say_ready("prompt"));
  ASSERT_TRUE(say_ready("overlay"));
  platform::front::start(platform::front::Backend{}, nullptr, page_events::mark_loading);
  platform::front::page_loading("prompt");
  platform::front::stop();
  EXPECT_FALSE(page_events::is_ready("prompt"));
  EXPECT_TRUE(page_events::is_ready("overlay"));
  page_events::emit(page_events::Id::prompt_open, {{"hint", "Reloaded"}, {"keep", false}});
  page_events::emit(page_events::Id::summon, true);
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"summon", "true", "overlay"}}));
  ASSERT_TRUE(say_ready("prompt"));
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"summon", "true", "overlay"},
                                                 {"prompt-open", R"({"hint":"Reloaded","keep":false})", "prompt"}}));
  // A page that has not said "ready" yet is not set back by its own load starting.
  page_events::emit(page_events::Id::bar_show, {{"confirm", ""}, {"text", "t"}});
  page_events::mark_loading("bar");
  ASSERT_TRUE(say_ready("bar"));
  EXPECT_EQ(delivered().back(), (Delivered{"bar-show", R"({"confirm":"","text":"t"})", "bar"}));
}

TEST_F(Handshake, EachWindowWaitsForItsOwnPage) {
  page_events::emit(page_events::Id::bar_show, {{"confirm", ""}, {"text", "t"}});
  page_events::emit(page_events::Id::summon, true);
  page_events::emit(page_events::Id::highlight_show);
  ASSERT_TRUE(say_ready("overlay"));
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"summon", "true", "overlay"}}));
  EXPECT_TRUE(page_events::is_ready("overlay"));
  EXPECT_FALSE(page_events::is_ready("bar"));
  ASSERT_TRUE(say_ready("highlight"));
  ASSERT_TRUE(say_ready("bar"));
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"summon", "true", "overlay"},
                                                 {"highlight-show", "null", "highlight"},
                                                 {"bar-show", R"({"confirm":"","text":"t"})", "bar"}}));
}

// A page that takes long to load is sent the newest events, in order, never an
// unbounded pile.
TEST_F(Handshake, WhatIsHeldIsBoundedAndInOrder) {
  const int sent = static_cast<int>(page_events::kHeldPerWindow) + 10;
  for (int i = 0; i < sent; ++i) page_events::emit(page_events::Id::pointer, json::array({i, -i}));
  ASSERT_TRUE(say_ready("overlay"));
  const auto got = delivered();
  ASSERT_EQ(got.size(), page_events::kHeldPerWindow);
  for (std::size_t k = 0; k < got.size(); ++k) {
    const int i = sent - static_cast<int>(page_events::kHeldPerWindow) + static_cast<int>(k);
    EXPECT_EQ(got[k].payload, json::array({i, -i}).dump());
  }
}

TEST_F(Handshake, AWaiterIsReleasedByTheReadyCall) {
  auto waited = std::async(std::launch::async, [] { return page_events::wait_ready("prompt", std::chrono::minutes(5)); });
  ASSERT_TRUE(say_ready("prompt"));
  EXPECT_TRUE(waited.get());
  EXPECT_FALSE(page_events::wait_ready("bar", std::chrono::milliseconds(0)));
}

// Payloads of a shape the pages do not take are refused, neither held nor delivered.
TEST_F(Handshake, OtherShapesAreRefused) {
  using page_events::Id;
  const struct {
    Id event;
    json payload;
  } refused[] = {
      {Id::pointer, json::array({1})},
      {Id::pointer, json::array({1, "2"})},
      {Id::pointer, "1,2"},
      {Id::summon, 1},
      {Id::summon, "true"},
      {Id::partial, 42},
      {Id::answer, "text"},
      {Id::intro, "text"},
      {Id::prompt_open, "Ask"},
      {Id::highlight_show, json::object()},
      {Id::listening, false},
  };
  for (const auto& r : refused)
    EXPECT_FALSE(page_events::send(r.event, r.payload).ok()) << page_events::event(r.event).name << " " << r.payload;
  for (const char* window : {"overlay", "prompt", "bar", "highlight"}) ASSERT_TRUE(say_ready(window));
  EXPECT_TRUE(delivered().empty());
  EXPECT_TRUE(page_events::send(Id::summon, json(1)).failed_with(util::ErrorKind::malformed));
}
// Every way of sending without JSON of one's own: nothing, a flag, a text, and a text that
// is not there, which goes as the null payload rather than ending the program.
TEST_F(Handshake, EventsWithoutJsonOfTheSendersOwnArriveAsTheirPayloads) {
  using page_events::Id;
  ASSERT_TRUE(say_ready("overlay"));
  EXPECT_TRUE(page_events::send(Id::thinking).ok());
  page_events::emit(Id::thinking);
  EXPECT_TRUE(page_events::send(Id::summon, true).ok());
  EXPECT_TRUE(page_events::send(Id::partial, "Bonjour").ok());
  EXPECT_TRUE(page_events::send(Id::partial, std::string("Encore")).ok());
  EXPECT_TRUE(page_events::send(Id::thinking, static_cast<const char*>(nullptr)).ok());
  EXPECT_EQ(delivered(), (std::vector<Delivered>{{"thinking", "null", "overlay"},
                                                 {"thinking", "null", "overlay"},
                                                 {"summon", "true", "overlay"},
                                                 {"partial", R"("Bonjour")", "overlay"},
                                                 {"partial", R"("Encore")", "overlay"},
                                                 {"thinking", "null", "overlay"}}));
}


}  // namespace
}  // namespace velorin
