// Bubble messages, bubble questions and the desk event handler's answers to them.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "support/page_events.h"
#include "companion/companion.h"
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
  void SetUp() override {
    desk::win::mark_started();
    recorder.emplace([this](const std::string& name, const json& payload, const std::optional<std::string>&) {
      std::lock_guard<std::mutex> guard(lock);
      events.emplace_back(name, payload.dump());
    });
  }
  void TearDown() override { recorder.reset(); }
  std::optional<test::PageEvents> recorder;
  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
};

TEST(AnswerPayload, KeysInOrderWithDefaultsAndNonFiniteAsNull) {
  EXPECT_EQ(companion::answer_payload(Reply{"Salut \"toi\"\n<b>", std::nullopt}, std::nullopt, std::nullopt,
                                      std::nullopt)
                .dump(),
            R"({"confirm":null,"height":1,"monitor":null,"mood":null,"point":null,"text":"Salut \"toi\"\n<b>","width":1})");
  const CaptureInfo capture{-1920, 0, 1920, 1080, 1280, 720};
  EXPECT_EQ(companion::answer_payload(Reply{"ici", ReplyPoint{std::nan(""), 12.5, "OK"}}, capture,
                                      std::string("Oui\tToujours"), std::string("joie"))
                .dump(),
            R"({"confirm":"Oui\tToujours","height":720,"monitor":[-1920,0,1920,1080],"mood":"joie","point":[null,12.5,"OK"],"text":"ici","width":1280})");
}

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

TEST(Choices, AnswerTimeoutAndReplacement) {
  // Answered from another thread.
  auto answered = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(5)); });
  while (!shell_bridge::answer_choice(shell_bridge::Choice::always)) std::this_thread::yield();
  EXPECT_EQ(answered.get(), shell_bridge::Choice::always);
  EXPECT_FALSE(shell_bridge::answer_choice(shell_bridge::Choice::yes));  // the slot is empty again

  // No answer within the limit: No, and a late answer finds nobody waiting.
  EXPECT_EQ(shell_bridge::await_choice(std::chrono::milliseconds(30)), shell_bridge::Choice::no);
  EXPECT_FALSE(shell_bridge::choice_pending());
  EXPECT_FALSE(shell_bridge::answer_choice(shell_bridge::Choice::yes));

  // A newer question answers the older one with No at once.
  auto older = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(20)); });
  while (!shell_bridge::choice_pending()) std::this_thread::yield();
  auto newer = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(20)); });
  EXPECT_EQ(older.get(), shell_bridge::Choice::no);
  while (!shell_bridge::answer_choice(shell_bridge::Choice::yes)) std::this_thread::yield();
  EXPECT_EQ(newer.get(), shell_bridge::Choice::yes);
}

TEST_F(EventLog, BarButtonsAnswerTheWaitingQuestionAndAreEchoed) {
  auto waiting = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(5)); });
  while (!shell_bridge::choice_pending()) std::this_thread::yield();
  shell_bridge::handle_desk_event(desk_event::Feedback{"cancel"});
  EXPECT_EQ(waiting.get(), shell_bridge::Choice::no);
  shell_bridge::handle_desk_event(desk_event::Feedback{"confirm"});  // nothing waits: only echoed
  const auto generation = shell_bridge::question_generation();
  shell_bridge::handle_desk_event(desk_event::Feedback{"close"});
  EXPECT_EQ(shell_bridge::question_generation(), generation + 1);
  EXPECT_TRUE(shell_bridge::dismissed());
  const auto got = sent();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(std::string("feedback"), std::string("\"cancel\"")));
  EXPECT_EQ(got[1], std::make_pair(std::string("feedback"), std::string("\"confirm\"")));
  EXPECT_EQ(got[2], std::make_pair(std::string("feedback"), std::string("\"close\"")));
}

TEST_F(EventLog, SummonPromptClosedAndFullscreen) {
  shell_bridge::handle_desk_event(desk_event::Summon{});
  shell_bridge::handle_desk_event(desk_event::PromptClosed{"question"});
  shell_bridge::handle_desk_event(desk_event::Fullscreen{true});
  const auto got = sent();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(std::string("summon"), std::string("true")));
  EXPECT_EQ(got[1], std::make_pair(std::string("summon"), std::string("false")));
  EXPECT_EQ(got[2], std::make_pair(std::string("fullscreen"), std::string("true")));
}

TEST_F(EventLog, AQuestionIsNeverDroppedSilently) {
  shell_bridge::handle_desk_event(desk_event::Submit{"Quelle heure est-il ?"});
  const auto got = sent();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().first, "answer");
  // Here no brain can be reached: the bubble says why, in words.
  const auto payload = json::parse(got.back().second);
  const auto said = payload.contains("text") ? payload["text"] : payload["error"];
  ASSERT_TRUE(said.is_string()) << payload;
  EXPECT_FALSE(said.get<std::string>().empty());
}

}  // namespace
}  // namespace velorin
