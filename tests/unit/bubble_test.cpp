// Bubble messages, bubble questions and the desk event handler's answers to them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/page_events.h"
#include "support/wait.h"
#include "companion/companion.h"
#include "desk/win/desk_event.h"
#include "desk/win/windows.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/desk_events.h"
#include "shell_bridge/state.h"

namespace velorin {
namespace {

using nlohmann::json;

// Records every event sent to the pages.
class EventLog : public ::testing::Test {
 protected:
  // Starts recording before the test body runs. Payloads are kept as dumped JSON text, so tests
  // can compare them exactly or parse them again. The lock is there because an event may be sent
  // from a thread other than the one reading the list.
  void SetUp() override {
    desk::win::mark_started();
    recorder.emplace([this](const std::string& name, const json& payload, const std::optional<std::string>&) {
      std::lock_guard<std::mutex> guard(lock);
      events.emplace_back(name, payload.dump());
    });
  }
  // The callback uses lock and events, which are declared after recorder and so destroyed before
  // it. Ending the recorder here keeps the callback from outliving them.
  void TearDown() override { recorder.reset(); }
  std::optional<test::PageEvents> recorder;
  // Returns a copy made under the lock, so the caller can go through it while more events arrive.
  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
};

// Compares the dumped text, so key order and null values count as well as content. The JSON
// library sorts object keys by name, which gives the order seen in the expected strings.
TEST(AnswerPayload, KeysInOrderWithDefaultsAndNonFiniteAsNull) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<CaptureInfo> capture;
    std::optional<std::string> confirm, mood;
    const char* payload;
  };
  // Without a capture, width and height fall back to 1 and the other missing values become null.
  // With one, its first four numbers form "monitor" and the last two become width and height, here
  // 1280 and 720. The NaN coordinate turns into null because JSON has no way to write it, while
  // 12.5 beside it stays.
  const Case cases[] = {
      {"defaults, quotes and markup kept as text", Reply{"Salut \"toi\"\n<b>", std::nullopt}, std::nullopt, std::nullopt,
       std::nullopt,
       R"({"confirm":null,"height":1,"monitor":null,"mood":null,"point":null,"text":"Salut \"toi\"\n<b>","width":1})"},
      {"every key set, a coordinate that is no number", Reply{"ici", ReplyPoint{std::nan(""), 12.5, "OK"}},
       CaptureInfo{-1920, 0, 1920, 1080, 1280, 720}, "Oui\tToujours", "joie",
       R"({"confirm":"Oui\tToujours","height":720,"monitor":[-1920,0,1920,1080],"mood":"joie","point":[null,12.5,"OK"],"text":"ici","width":1280})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(companion::answer_payload(c.reply, c.capture, c.confirm, c.mood).dump(), c.payload);
  }
}

// A takes "surprise" and uses it up, so B has no mood. Setting nullopt clears "joie" before any
// bubble has taken it, so C has none either.
TEST_F(EventLog, TheMoodGoesToTheNextBubbleOnly) {
  companion::set_mood("surprise");
  companion::show_text("A");
  companion::show_text("B");
  companion::set_mood("joie");
  companion::set_mood(std::nullopt);
  companion::show_text("C");
  const auto got = sent();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(json::parse(got[0].second)["mood"], "surprise");
  EXPECT_TRUE(json::parse(got[1].second)["mood"].is_null());
  EXPECT_TRUE(json::parse(got[2].second)["mood"].is_null());
  EXPECT_TRUE(shell_bridge::last_activity().has_value());
}

// There is a single slot for a waiting question, shared by the whole process. The steps below
// build on each other, each one needing the slot to be empty when it starts.
TEST(Choices, AnswerTimeoutAndReplacement) {
  // Answered from another thread.
  auto answered = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(5)); });
  // The other thread may not be waiting yet, and answering returns false until it is. Retrying
  // until it returns true delivers the answer exactly once.
  ASSERT_TRUE(test::wait_until([] { return shell_bridge::answer_choice(shell_bridge::Choice::always); }));
  EXPECT_EQ(answered.get(), shell_bridge::Choice::always);
  EXPECT_FALSE(shell_bridge::answer_choice(shell_bridge::Choice::yes));  // the slot is empty again

  // No answer within the limit: No, and a late answer finds nobody waiting.
  EXPECT_EQ(shell_bridge::await_choice(std::chrono::milliseconds(30)), shell_bridge::Choice::no);
  EXPECT_FALSE(shell_bridge::choice_pending());
  EXPECT_FALSE(shell_bridge::answer_choice(shell_bridge::Choice::yes));

  // A newer question answers the older one with No at once.
  auto older = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(20)); });
  // The older question must hold the slot before the newer one starts, or the two could arrive in
  // either order and the wrong one would be replaced.
  ASSERT_TRUE(test::wait_until([] { return shell_bridge::choice_pending(); }));
  auto newer = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(20)); });
  EXPECT_EQ(older.get(), shell_bridge::Choice::no);
  // The yes must reach the newer question, and the retry covers the moment before that one is
  // waiting.
  ASSERT_TRUE(test::wait_until([] { return shell_bridge::answer_choice(shell_bridge::Choice::yes); }));
  EXPECT_EQ(newer.get(), shell_bridge::Choice::yes);
}

// What the user does in the small windows reaches the pages as one event each.
TEST_F(EventLog, EachDeskEventReachesThePages) {
  struct Case {
    const char* name;
    DeskEvent event;
    std::pair<std::string, std::string> sent;  // event name, payload
  };
  // Payloads are JSON text, so a string carries its own quotes while true and false stand bare.
  // Opening and closing the prompt share the event "summon", told apart by true and false; the
  // prompt's text is not passed on.
  const Case cases[] = {
      {"cancel button", desk_event::Feedback{"cancel"}, {"feedback", "\"cancel\""}},
      {"confirm button", desk_event::Feedback{"confirm"}, {"feedback", "\"confirm\""}},
      {"close button", desk_event::Feedback{"close"}, {"feedback", "\"close\""}},
      {"summon shortcut", desk_event::Summon{}, {"summon", "true"}},
      {"prompt closed", desk_event::PromptClosed{"question"}, {"summon", "false"}},
      {"full screen", desk_event::Fullscreen{true}, {"fullscreen", "true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one log, so each is judged by its growth: exactly one new event, which must
    // be the last.
    const auto before = sent().size();
    shell_bridge::handle_desk_event(c.event);
    const auto got = sent();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back(), c.sent);
  }
}

TEST_F(EventLog, BarButtonsAnswerTheWaitingQuestionOrCloseTheBubble) {
  auto waiting = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(5)); });
  // Cancel has to find the question already waiting; sent too early, it would answer nobody and
  // the question would run into its time limit.
  ASSERT_TRUE(test::wait_until([] { return shell_bridge::choice_pending(); }));
  shell_bridge::handle_desk_event(desk_event::Feedback{"cancel"});
  EXPECT_EQ(waiting.get(), shell_bridge::Choice::no);
  shell_bridge::handle_desk_event(desk_event::Feedback{"confirm"});  // nothing waits: only passed on
  EXPECT_FALSE(shell_bridge::choice_pending());
  // The counter is read first and compared as a difference, since earlier questions or tests may
  // have moved it.
  const auto generation = shell_bridge::question_generation();
  shell_bridge::handle_desk_event(desk_event::Feedback{"close"});
  EXPECT_EQ(shell_bridge::question_generation(), generation + 1);
  EXPECT_TRUE(shell_bridge::dismissed());
}

TEST_F(EventLog, AQuestionIsNeverDroppedSilently) {
  shell_bridge::handle_desk_event(desk_event::Submit{"Quelle heure est-il ?"});
  // Read straight after the call with no waiting, so the handler must have sent its answer event
  // by the time it returns.
  const auto got = sent();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().first, "answer");
  // Here no brain can be reached: the bubble says why, in words.
  const auto payload = json::parse(got.back().second);
  // The words may come under "text" or under "error"; either will do as long as they are a
  // non-empty string.
  const auto said = payload.contains("text") ? payload["text"] : payload["error"];
  // Stops here for any other type, because get<std::string>() would throw on it.
  ASSERT_TRUE(said.is_string()) << payload;
  EXPECT_FALSE(said.get<std::string>().empty());
}

}  // namespace
}  // namespace velorin
