// The conversations store: limits, the live window, history and its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "brain/conversations.h"
#include "support/backend_support.h"
#include "support/test_support.h"

namespace velorin {
namespace {

// Times here are in milliseconds, and a new conversation takes the clock's reading as its id, so
// the first one in a test gets exactly this value.
constexpr std::uint64_t kStart = 1'700'000'000'000;

class ConversationStore : public ::testing::Test {
 protected:
  // Records one exchange in whatever conversation a new question belongs to.
  std::uint64_t ask(const std::string& question, const std::string& answer = "ok") {
    // Asking for the current conversation stores nothing by itself. The exchange is saved only
    // once the returned id is handed to record_exchange.
    const auto [id, title] = brain::current_conversation(question);
    brain::record_exchange(id, question, answer);
    return id;
  }
  std::vector<brain::Conversation> on_disk() const {
    auto parsed = brain::parse_conversations(test::read_file(brain::conversations_path()));
    // A file that fails to parse comes back as an empty list, so the tests assert the size before
    // they index into it.
    return parsed.value_or(std::vector<brain::Conversation>{});
  }
  test::DataFolders folders_;
  test::StoreClock clock_{kStart};
};

TEST_F(ConversationStore, LiveForJustUnderFiveMinutes) {
  const auto first = ask("q1");
  EXPECT_EQ(first, kStart);
  // The limit counts from the last exchange, not the first: q2, asked at 299,999 ms, renews the
  // conversation, and a full 300,000 ms after q2 closes it.
  clock_.advance(299'999);
  EXPECT_EQ(brain::live_conversation(), std::make_pair(true, std::optional<std::uint64_t>(first)));
  EXPECT_EQ(ask("q2"), first);
  clock_.advance(300'000);
  EXPECT_FALSE(brain::live_conversation().first);
  EXPECT_TRUE(brain::history().empty());
  const auto second = ask("q3");
  EXPECT_EQ(second, clock_.now());
  // A clock set back: nothing is live, and new ids still grow past every stored one.
  clock_.set(kStart - 10);
  EXPECT_FALSE(brain::live_conversation().first);
  // With the clock at kStart - 10, the time would give an id below the stored ones, so the highest
  // stored id plus one is used.
  EXPECT_EQ(brain::current_conversation("q").first, second + 1);
}

TEST_F(ConversationStore, KeepsThreeConversationsOfFiftyExchanges) {
  for (int i = 0; i < 4; ++i) {
    ask("conversation " + std::to_string(i));
    // The pause after the last round matters too: it makes e0 below open a new conversation
    // instead of joining "conversation 3".
    clock_.advance(300'000);
  }
  auto recent = brain::recent_conversations();
  ASSERT_EQ(recent.size(), 3u);
  // The recent list runs from newest to oldest, while the file runs from oldest to newest, which
  // is why saved.back() below is the latest conversation.
  EXPECT_EQ(recent.front().second, "conversation 3");
  EXPECT_EQ(recent.back().second, "conversation 1");

  for (int i = 0; i < 51; ++i) ask("e" + std::to_string(i), "a" + std::to_string(i));
  const auto saved = on_disk();
  ASSERT_EQ(saved.size(), 3u);
  const auto& c = saved.back();
  ASSERT_EQ(c.exchanges.size(), 50u);
  EXPECT_EQ(c.exchanges[0].question, "e0");  // the first stays
  EXPECT_EQ(c.exchanges[1].question, "e2");  // the second went
  EXPECT_EQ(c.exchanges.back().question, "e50");
  // The conversation is still live, so its title comes from its first question and not from "new".
  EXPECT_EQ(brain::current_conversation("new").second, "e0");
}

TEST_F(ConversationStore, LongerListFromTheFileIsKeptUntilTheNextNewConversation) {
  std::vector<brain::Conversation> five;
  for (std::uint64_t i = 1; i <= 5; ++i) five.push_back({i, {{"q" + std::to_string(i), "a"}}, kStart - 1'000'000});
  test::write_file(brain::conversations_path(), brain::conversations_json(five));
  // Reopening moves 2 to the end, giving 1, 3, 4, 5, 2, without trimming. The new conversation
  // then cuts the list to its last three: 5, 2 and "fresh".
  EXPECT_EQ(brain::resume_conversation(2), std::string("a"));
  EXPECT_EQ(on_disk().size(), 5u);
  clock_.advance(300'000);
  ask("fresh");
  const auto saved = on_disk();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].id, 5u);
  EXPECT_EQ(saved[1].id, 2u);
  EXPECT_EQ(saved[2].exchanges[0].question, "fresh");
}

TEST_F(ConversationStore, HistorySendsAllUpToEightElseFirstAndLastSeven) {
  for (int i = 1; i <= 8; ++i) ask("q" + std::to_string(i), "a" + std::to_string(i));
  EXPECT_EQ(brain::history().size(), 8u);
  // With nine exchanges, q2 is the one left out: q1, then q3 to q9.
  ask("q9", "a9");
  const auto h = brain::history();
  ASSERT_EQ(h.size(), 8u);
  EXPECT_EQ(h[0].question, "q1");
  EXPECT_EQ(h[1].question, "q3");
  EXPECT_EQ(h[7].question, "q9");
  EXPECT_EQ(brain::history_json({{"q \"1\"", "a\n1"}}).dump(), R"([["q \"1\"","a\n1"]])");
}

TEST_F(ConversationStore, LabelsAndTitlesCutWholeCharacters) {
  // Each λ takes two bytes in UTF-8, so a limit of 40 counted in bytes would cut this 80-byte
  // label in half.
  const std::string forty_greek = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "λ";
    return s;
  }();
  ask(forty_greek);
  clock_.advance(300'000);
  ask(forty_greek + "🙂");
  clock_.advance(300'000);
  // An id that no stored conversation has creates one.
  brain::record_exchange(brain::current_conversation("x").first + 100, "", "");  // an empty question
  const auto recent = brain::recent_conversations();
  EXPECT_EQ(recent[2].second, forty_greek);
  EXPECT_EQ(recent[1].second, forty_greek + "…");
  EXPECT_EQ(recent[0].second, "");
  EXPECT_EQ(brain::take_chars("🙂🙂🙂", 2), "🙂🙂");
  clock_.advance(300'000);
  // Titles stop at 80 characters with no ellipsis, unlike the labels, which stop at 40 and add
  // one.
  EXPECT_EQ(brain::current_conversation(std::string(100, 't')).second, std::string(80, 't'));
}

TEST_F(ConversationStore, FileFormatRoundTripsWithFixedKeyOrder) {
  ask("dis \"bonjour\"", "bonjour\n");
  const auto text = test::read_file(brain::conversations_path());
  // The text is compared whole because nlohmann's default object would sort the keys and put
  // "exchanges" before "id".
  EXPECT_EQ(text, "[{\"id\":" + std::to_string(kStart) + R"(,"exchanges":[["dis \"bonjour\"","bonjour\n"]],"last":)" +
                      std::to_string(kStart) + "}]");
  // Objects may also be written as arrays, with values in the order id, exchanges, last.
  EXPECT_EQ(brain::parse_conversations(R"( [ [7, [["q","a"]], 8] ] )")->at(0).id, 7u);
  // In order: a missing key, a repeated key, an exchange without an answer, a negative id, text
  // after the list, and a byte that is not valid UTF-8.
  for (const char* bad : {R"([{"id":1,"exchanges":[]}])", R"([{"id":1,"id":2,"exchanges":[],"last":3}])",
                          R"([{"id":1,"exchanges":[["q"]],"last":3}])", R"([{"id":-1,"exchanges":[],"last":3}])",
                          R"([] x)", "[{\"id\":1,\"exchanges\":[[\"\xff\",\"a\"]],\"last\":3}]"}) {
    EXPECT_FALSE(brain::parse_conversations(bad).ok()) << bad;
  }
}

TEST_F(ConversationStore, UnreadableFileIsKeptAsideBeforeTheNextSave) {
  const std::string broken = R"([{"id":1,"exchanges":[["précieux","garde-moi"]]}])";  // no "last"
  test::write_file(brain::conversations_path(), broken);
  EXPECT_TRUE(brain::recent_conversations().empty());
  ask("new question");
  const auto folder = brain::conversations_path().parent_path();
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // rfind from position 0 matches only at the start of the name, whatever suffix follows.
    if (entry.path().filename().string().rfind("conversations.json.unreadable-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_file(aside[0]), broken);
  ASSERT_EQ(on_disk().size(), 1u);
  // Only the unreadable file is moved, and only once.
  ask("second");
  std::size_t count = 0;
  // Each comparison adds 0 or 1, so any leftover file besides the .json ones would also raise the
  // count.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.path().extension() != ".json";
  EXPECT_EQ(count, 1u);
}

TEST_F(ConversationStore, ReopeningMovesSavesAndReturnsTheLastAnswer) {
  brain::record_exchange(10, "q", "first answer");
  brain::record_exchange(10, "q2", "last answer");
  clock_.advance(300'000);
  ask("other");
  clock_.advance(1'000'000);
  // Both conversations have expired by now. Reopening stamps 10 with the current time, which makes
  // it live again and puts it last in the file.
  EXPECT_EQ(brain::resume_conversation(10), std::string("last answer"));
  EXPECT_EQ(brain::live_conversation().second, std::optional<std::uint64_t>(10));
  EXPECT_EQ(on_disk().back().last, clock_.now());
  EXPECT_EQ(brain::resume_conversation(999), std::nullopt);
}

}  // namespace
}  // namespace velorin
