// The overlay's desk: the intro's timing, the trackers' rules, links, quiet moments and
// sending the ghost away.
#include <gtest/gtest.h>


#include "i18n/desktop_words.h"
#include "support/page_events.h"
#include "desk/win/desk_command.h"
#include "desk/win/trackers.h"
#include "desk/win/windows.h"
#include "http/url.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "markers.h"
#include "shell_bridge/notices.h"
#include "shell_bridge/state.h"
#include "shell_bridge/visibility.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/threads.h"
#include "util/utf.h"
#include "voice/voice.h"

namespace velorin {
namespace {

TEST(IntroTiming, TextTimeWithinFourToSixSecondsOrTheSpeechIfLonger) {
  const auto english_in = intro::lines(false, true);
  // "Super" is two letters shorter than "Windows", twice in the second line.
  const bool windows = i18n::kThisDesktop == i18n::Desktop::Windows;
  const std::int64_t expected_in[] = {4700, windows ? 5735 : 5555, 6000, 6000, 4000};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(intro::line_duration_ms(english_in[i], std::nullopt), expected_in[i]) << i;
  const auto french_out = intro::lines(true, false);
  const std::int64_t expected_fr[] = {4970, windows ? 5915 : 5735, 6000, 6000, 5420};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(intro::line_duration_ms(french_out[i], std::nullopt), expected_fr[i]) << i;
  EXPECT_EQ(intro::line_duration_ms(intro::lines(false, false)[4], std::nullopt), 5555);
  // 6.2 s of speech: 22050 samples a second, two bytes each.
  EXPECT_EQ(intro::line_duration_ms(english_in[0], static_cast<std::size_t>(6.2 * 22050) * 2), 6900);
  EXPECT_EQ(intro::line_duration_ms(english_in[0], 1000), 4700);
}

TEST(IntroStop, CutsAPlayingIntroOnlyOnce) {
  std::vector<std::string> sent;
  std::optional<test::PageEvents> recorder;
  recorder.emplace(
      [&](const std::string& event, const nlohmann::json& payload, const std::optional<std::string>&) {
        sent.push_back(event + "=" + payload.dump());
      });
  const auto generation = intro::generation();
  const auto speech = voice::speech_generation.load();
  intro::set_playing(true);
  intro::stop();
  intro::stop();
  recorder.reset();
  EXPECT_EQ(intro::generation(), generation + 2);
  EXPECT_EQ(voice::speech_generation.load(), speech + 1);
  EXPECT_EQ(sent, std::vector<std::string>{"intro=null"});
  EXPECT_FALSE(intro::playing());
}

TEST(CursorTracker, BubbleEdgesAndEmptyRectangles) {
  const desk::win::DeskPoint overlay{100, 50};
  const desk::win::DeskRect bubble{10, 20, 200, 80};
  EXPECT_TRUE(desk::win::point_in_bubble(overlay, bubble, 110, 70));    // left and top edges are inside
  EXPECT_FALSE(desk::win::point_in_bubble(overlay, bubble, 310, 70));   // right edge is outside
  EXPECT_FALSE(desk::win::point_in_bubble(overlay, bubble, 110, 150));  // bottom edge is outside
  EXPECT_TRUE(desk::win::point_in_bubble(overlay, bubble, 309, 149));
  EXPECT_FALSE(desk::win::point_in_bubble(overlay, {0, 0, 0, 0}, 100, 50));
  EXPECT_FALSE(desk::win::point_in_bubble(overlay, {0, 0, 50, 0}, 100, 50));
}

TEST(CursorTracker, SendsThePointerOnlyWhenTheCursorMoves) {
  desk::win::mark_started();
  std::vector<std::string> sent;
  std::optional<test::PageEvents> recorder;
  recorder.emplace(
      [&](const std::string& event, const nlohmann::json& payload, const std::optional<std::string>&) {
        sent.push_back(event + "=" + payload.dump());
      });
  desk::win::CursorTracker tracker;
  EXPECT_TRUE(tracker.step({0, 0}));  // the first reading always counts
  EXPECT_FALSE(tracker.step({0, 0}));
  EXPECT_TRUE(tracker.step({5, 7}));
  recorder.reset();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, 8), "pointer=");
}

TEST(Links, OnlyPlainHttpOrHttpsLinksAreOpened) {
  const std::pair<const char*, bool> cases[] = {
      {"https://velorin-companion.app/notes", true},
      {"http://", true},
      {"HTTPS://example.org", false},
      {"ftp://example.org", false},
      {"example.org", false},
      {"https://a.org/x y", false},
      {"https://a.org/\"x", false},
      {"https://a.org/'x", false},
      {"https://a.org/\tx", false},
      {"https://a.org/x\n", false},
      {"https://a.org/%20ok?q=1&r=2", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [link, safe] : cases) EXPECT_EQ(http::safe_link(link), safe) << link;
}

TEST(QuietMoment, NeedsTwoQuietMinutesAVisibleGhostAndNoIntro) {
  using std::chrono::seconds;
  const auto now = std::chrono::steady_clock::now();
  const struct {
    std::optional<std::chrono::steady_clock::time_point> last;
    bool visible, intro, quiet;
  } cases[] = {
      {std::nullopt, true, false, true},          // nothing happened yet
      {now - seconds(120), true, false, true},    // exactly two minutes
      {now - seconds(119), true, false, false},   // not quite
      {now + seconds(5), true, false, false},     // a stamp in the future is recent
      {now - seconds(600), false, false, false},  // the ghost is away
      {now - seconds(600), true, true, false},    // the intro speaks
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell_bridge::quiet_at(now, c.last, c.visible, c.intro), c.quiet)
        << c.visible << c.intro << (c.last ? (now - *c.last).count() : -1);
}

TEST(QuietMoment, ABubbleOrAQuestionStampsTheActivity) {
  const auto before = std::chrono::steady_clock::now();
  shell_bridge::touch_activity();
  const auto stamp = shell_bridge::last_activity();
  ASSERT_TRUE(stamp);
  EXPECT_GE(*stamp, before);
  EXPECT_FALSE(shell_bridge::quiet_at(*stamp + std::chrono::seconds(1), stamp, true, false));
  EXPECT_TRUE(shell_bridge::quiet_at(*stamp + shell_bridge::kQuietAfter, stamp, true, false));
}

TEST(SendAway, StopsWorkHidesAndComesBackByItself) {
  desk::win::mark_started();
  util::ManualTimers timers;
  std::vector<std::string> sent;
  std::mutex lock;
  std::optional<test::PageEvents> recorder;
  recorder.emplace(
      [&](const std::string& event, const nlohmann::json& payload, const std::optional<std::string>&) {
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back(event + "=" + payload.dump());
      });
  const auto question = shell_bridge::question_generation();
  const auto speech = voice::speech_generation.load();
  shell_bridge::set_dismissed(false);
  shell_bridge::send_away();
  EXPECT_EQ(shell_bridge::question_generation(), question + 1);
  EXPECT_EQ(voice::speech_generation.load(), speech + 1);
  EXPECT_TRUE(shell_bridge::dismissed());
  const auto away = shell_bridge::visibility_generation();
  // The ghost comes back by itself 30 minutes later, not a moment sooner.
  ASSERT_EQ(timers.requested().size(), 1u);
  EXPECT_EQ(timers.requested()[0].second, shell_bridge::kReshowAfter);
  timers.advance(shell_bridge::kReshowAfter - std::chrono::milliseconds(1));
  EXPECT_EQ(shell_bridge::visibility_generation(), away);
  timers.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(shell_bridge::visibility_generation(), away + 1);
  // Sent away again, then shown by hand: the timer finds the ghost changed and does nothing.
  shell_bridge::send_away();
  const auto again = shell_bridge::next_visibility_generation();
  timers.advance(shell_bridge::kReshowAfter);
  EXPECT_EQ(shell_bridge::visibility_generation(), again);
  recorder.reset();
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "feedback=\"close\""), sent.end());
}

TEST(DeskCommandLoop, AFailedCommandDoesNotStopTheLoop) {
  desk::win::mark_started();
  // The loop runs for the rest of the test program, as it does in the real one.
  util::spawn("desk_command_loop", [] { desk::win::command_loop(); });
  // No bar window here: the first command fails, and the loop must still take the next ones.
  desk::win::send_command(desk_command::Bar{desk_command::BarContent{"", {1, 2}, "t"}});
  desk::win::send_command(desk_command::Highlight{true, 1, 2, 3, 4});
  desk::win::send_command(desk_command::PendingPrompt{"after", "after-a-failure"});
  EXPECT_TRUE(test::wait_until([] { return desk::win::pending_prompt().mode == "after-a-failure"; }))
      << desk::win::pending_prompt().mode;
  desk::win::send_command(desk_command::PendingPrompt{"", ""});
}

TEST(Intro, AFirstRunWithTheGhostHiddenPlaysNothingAndOnboardsTheUser) {
  test::DataFolders folders;
  desk::win::mark_started();
  std::vector<std::chrono::milliseconds> pauses;
  const auto before = intro::generation();
  // No overlay window on the screen: nothing plays, and the intro is not offered again.
  intro::run_first_time([&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
  EXPECT_EQ(intro::generation(), before);
  EXPECT_TRUE(markers::is_on("onboarded"));
  const auto log = folders.local() / "state" / "velorin.log";
  EXPECT_TRUE(!std::filesystem::exists(log) || test::read_file(log).empty()) << test::read_file(log);
}

TEST(DeskDeathTest, TheDeskUsedBeforeItsStartEndsTheProcess) {
  // In a fresh process: the desk of this one may have started already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(desk::win::require_started(), ::testing::ExitedWithCode(101), "desk::spawn runs first");
}

}  // namespace
}  // namespace velorin
