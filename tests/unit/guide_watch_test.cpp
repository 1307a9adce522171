/*
 * Drives the watcher started by guide::start_watch against a scripted screen, with no real
 * display, brain or waiting. Each test sets functions of the fake time on a FakeScreen, calls
 * run(), and then reads what was asked, shown and recorded. Sleeping is what moves the clock, so
 * the times in the checks are exact: the first wait lasts 8 s and looks then come every 3 s, at 8,
 * 11, 14 and so on. The watcher body runs inside run(), so the watch is over before the first
 * check after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "guide.h"
#include "support/test_support.h"
#include "util/wiring.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// A screen whose screenshot sizes follow a function of the time, on a clock that moves
// only when the watcher sleeps.
struct FakeScreen {
  // Both points begin equal, so seconds() is 0 until the first sleep; only t moves afterwards.
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point t{};
  // The script fields must be set before run(), because the whole watch happens inside that call.
  // Left alone, they describe a still screen and a brain that answers with the nothing-to-say
  // marker.
  std::function<std::uint64_t(double seconds)> size_at = [](double) { return 1000; };
  std::function<util::Result<std::string>(FakeScreen&)> answer = [](FakeScreen&) { return std::string("[RIEN]"); };
  std::function<bool(double seconds)> guide_on = [](double) { return true; };
  // Counts up when a watch starts, and a test raises it by hand to play a newer question. A watch
  // that finds a value other than its own gives way.
  std::atomic<std::uint64_t> generation{0};
  // Size decided at the moment of the capture. file_size returns it whatever path it is given, so
  // the pictures on disk can be tiny or absent without changing what the watcher compares.
  std::uint64_t last_size = 0;
  int captures = 0;
  std::vector<double> asked_at;
  std::vector<std::string> shown;
  std::vector<std::string> shown_labels;
  std::vector<std::string> recorded;
  bool fail_capture = false;
  bool password = false;
  std::filesystem::path shot_file;
  // When set, every capture writes a picture of its own here, as the real capture does.
  std::filesystem::path shots_dir;

  double seconds() const { return std::chrono::duration<double>(t - start).count(); }

  // Starts from the default services and replaces the ones below. The lambdas hold this object's
  // address, so the result must not be used after the FakeScreen is gone.
  guide::WatchServices services() {
    guide::WatchServices s = guide::services().defaults();
    s.guide_on = [this] { return guide_on(seconds()); };
    s.generation = [this] { return generation.load(); };
    s.bump_generation = [this] { return ++generation; };
    s.capture = [this]() -> util::Result<guide::Look> {
      if (fail_capture) return util::fail("écran injoignable");
      ++captures;
      last_size = size_at(seconds());
      guide::Look look;
      look.jpeg = shot_file;
      if (!shots_dir.empty()) {
        // The running number gives each capture its own file, so a picture that was not deleted
        // stays visible instead of being overwritten by the next one.
        look.jpeg = shots_dir / ("capture-" + std::to_string(captures) + ".jpg");
        test::write_file(look.jpeg, "jpeg");
      }
      look.width = 1920;
      look.height = 1080;
      return look;
    };
    s.file_size = [this](const std::filesystem::path&) { return last_size; };
    s.password_screen = [this](const guide::Look&) { return password; };
    s.show = [this](const brain::PointedAnswer& a, const guide::Look&) {
      shown.push_back(a.text);
      // An answer without a point adds an empty label, which keeps shown_labels in step with
      // shown, index by index.
      shown_labels.push_back(a.point ? a.point->label : "");
    };
    s.conversation = [](const std::string&) { return std::make_pair(std::uint64_t{5}, std::string("historique")); };
    s.ask = [this](const std::string& question, const guide::Look&, const std::pair<std::uint64_t, std::string>& c)
        -> util::Result<std::string> {
      EXPECT_EQ(question, guide::kGuideQuestion);
      // The 5 handed out by conversation must come back here and again in record: a step belongs
      // to the conversation it was asked in.
      EXPECT_EQ(c.first, 5u);
      asked_at.push_back(seconds());
      return answer(*this);
    };
    s.record = [this](std::uint64_t id, const std::string& q, const std::string& a) {
      EXPECT_EQ(id, 5u);
      EXPECT_EQ(q, "(suite du guidage)");
      recorded.push_back(a);
    };
    s.brain_name = [] { return std::string("test"); };
    s.now = [this] { return t; };
    // The only place where time passes. A watcher loop that did not sleep would freeze the clock
    // and the test would hang.
    s.sleep = [this](std::chrono::milliseconds d) { t += d; };
    s.spawn = [](std::function<void()> body) { body(); };  // the watcher runs in the test's thread
    return s;
  }

  // The fake services are installed just for this scope. That is long enough because spawn runs
  // the body before start_watch returns.
  void run() {
    util::Installed<guide::WatchServices> installed(guide::services(), services());
    guide::start_watch();
  }
};

TEST(GuideWatch, UnchangedScreenEndsAfterQuietTimeWithoutAStep) {
  FakeScreen screen;
  screen.run();
  EXPECT_TRUE(screen.asked_at.empty());
  EXPECT_DOUBLE_EQ(screen.seconds(), 308.0);  // 8 s first wait, then 300 s without a change
  // Starting the watch raised the counter from 0 to 1, and nothing else touched it.
  EXPECT_EQ(screen.generation.load(), 1u);
}

// Traced: the look at 47 s gives 1000, the one at 50 s gives 2000 and marks a change, and the one
// at 53 s gives 2000 again, so the screen has settled and the brain is asked. A question sent at
// 50 s could show a half-drawn screen. The later looks match the new size, so no second step
// follows.
TEST(GuideWatch, OneChangeThenStableGivesExactlyOneStep) {
  FakeScreen screen;
  screen.size_at = [](double s) { return s < 50 ? 1000 : 2000; };
  screen.answer = [](FakeScreen&) { return std::string("Parfait. Clique sur Suivant. [POINT:10,20:Suivant]"); };
  screen.run();
  ASSERT_EQ(screen.asked_at.size(), 1u);
  EXPECT_DOUBLE_EQ(screen.asked_at[0], 53.0);  // the first look within 3 % after the change at 50 s
  EXPECT_EQ(screen.shown, (std::vector<std::string>{"Parfait. Clique sur Suivant."}));
  EXPECT_EQ(screen.shown_labels, (std::vector<std::string>{"Suivant"}));
  EXPECT_EQ(screen.recorded, (std::vector<std::string>{"Parfait. Clique sur Suivant."}));
  EXPECT_DOUBLE_EQ(screen.seconds(), 352.0);  // the first check 300 s or more after the change at 50 s
}

// Looks are 3 s apart, so they fall on even and odd seconds in turn: 1000 at 8 s, 1030 at 11 s,
// 1000 at 14 s. A difference of 30 on 1000 is exactly the limit, so the quiet time is not
// restarted and the watch ends at 308 s.
TEST(GuideWatch, ChangesWithinThreePercentAreNotChanges) {
  FakeScreen screen;
  // 3 % exactly is no change; the sizes wander by that much each look.
  screen.size_at = [](double s) { return static_cast<std::uint64_t>(s) % 2 == 0 ? 1000 : 1030; };
  screen.run();
  EXPECT_TRUE(screen.asked_at.empty());
  EXPECT_DOUBLE_EQ(screen.seconds(), 308.0);
}

// The marker is given at both ends of the answer, and both are removed from the shown text along
// with the space beside them. The clock stays at 53 s because the watch ends right after this
// step, without another sleep.
TEST(GuideWatch, EndMarkerStopsTheWatcher) {
  FakeScreen screen;
  screen.size_at = [](double s) { return s < 50 ? 1000 : 2000; };
  screen.answer = [](FakeScreen&) { return std::string("[FIN]Super, c'est envoyé ! [FIN]"); };
  screen.run();
  EXPECT_EQ(screen.shown, (std::vector<std::string>{"Super, c'est envoyé !"}));
  EXPECT_DOUBLE_EQ(screen.seconds(), 53.0);
}

TEST(GuideWatch, NewQuestionDuringAStepIsRecordedButNotShown) {
  FakeScreen screen;
  screen.size_at = [](double s) { return s < 50 ? 1000 : 2000; };
  screen.answer = [](FakeScreen& self) {
    // Moves the counter from the watch's own value, 1, to 2 between the question and the answer.
    ++self.generation;  // the user asked something else while the brain was thinking
    return std::string("Clique sur Suivant.");
  };
  screen.run();
  // The answer still goes into the conversation, but showing it would cover the reply to the newer
  // question.
  EXPECT_EQ(screen.recorded, (std::vector<std::string>{"Clique sur Suivant."}));
  EXPECT_TRUE(screen.shown.empty());
  EXPECT_EQ(screen.asked_at.size(), 1u);
  EXPECT_DOUBLE_EQ(screen.seconds(), 53.0);
}

// Uses the default answer, so a step is asked but leaves nothing on screen or in the conversation.
// A settled screen must not be asked about twice; only another change of size earns a new
// question.
TEST(GuideWatch, NothingToSayWaitsForAFreshChange) {
  struct Case {
    const char* what;
    std::function<std::uint64_t(double)> sizes;
    std::size_t asks;
  };
  const Case cases[] = {
      // The baseline after the step matches the step's screenshot: pending is cleared.
      {"stable afterwards", [](double s) -> std::uint64_t { return s < 50 ? 1000 : 2000; }, 1},
      // A further change at 80 s, then stable: a second step.
      {"changed again", [](double s) -> std::uint64_t { return s < 50 ? 1000 : s < 80 ? 2000 : 4000; }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeScreen screen;
    screen.size_at = c.sizes;
    screen.run();
    EXPECT_EQ(screen.asked_at.size(), c.asks);
    EXPECT_TRUE(screen.shown.empty());
    EXPECT_TRUE(screen.recorded.empty());
  }
}

// The failed step at 53 s is not retried on the same screen. The change at 80 s brings the second
// question, and its answer is the only one shown.
TEST(GuideWatch, BrainFailureIsLoggedAndWatchingGoesOn) {
  FakeScreen screen;
  screen.size_at = [](double s) -> std::uint64_t { return s < 50 ? 1000 : s < 80 ? 2000 : 4000; };
  int calls = 0;
  screen.answer = [&calls](FakeScreen&) -> util::Result<std::string> {
    if (++calls == 1) return util::fail("réseau injoignable");
    return std::string("Étape suivante.");
  };
  screen.run();
  EXPECT_EQ(screen.asked_at.size(), 2u);
  EXPECT_EQ(screen.shown, (std::vector<std::string>{"Étape suivante."}));
}

// The screen changes and settles as for a normal step, so it is the password check that holds the
// question back. The screenshot file must be deleted even though it was never sent.
TEST(GuideWatch, PasswordOnScreenKeepsTheScreenshotHere) {
  test::TempDir dir;
  FakeScreen screen;
  screen.shot_file = dir.path() / "capture.jpg";
  test::write_file(screen.shot_file, "jpeg");
  screen.password = true;
  screen.size_at = [](double s) { return s < 50 ? 1000 : 2000; };
  screen.run();
  EXPECT_TRUE(screen.asked_at.empty());
  EXPECT_FALSE(std::filesystem::exists(screen.shot_file));
}

TEST(GuideWatch, StopsOnCaptureFailureOrSwitchOff) {
  {
    FakeScreen screen;
    screen.fail_capture = true;
    screen.run();
    // The 8 s first wait plus one interval of 3 s.
    EXPECT_DOUBLE_EQ(screen.seconds(), 11.0);
  }
  {
    // A screen that never settles (a video) never asks and never reaches the quiet end;
    // switching guide mode off ends it.
    FakeScreen screen;
    // Dividing by 3 flips the size at each look: 8 s gives 2 and so 1000, 11 s gives 3 and so
    // 2000, 14 s gives 4 and so 1000. No two looks in a row agree.
    screen.size_at = [](double s) -> std::uint64_t { return static_cast<std::uint64_t>(s / 3) % 2 == 0 ? 1000 : 2000; };
    screen.guide_on = [](double s) { return s < 1000; };
    screen.run();
    EXPECT_TRUE(screen.asked_at.empty());
    // Not an exact time, because the switch is noticed at a check that falls on or after 1000 s.
    EXPECT_GE(screen.seconds(), 1000.0);
  }
  {
    FakeScreen screen;
    screen.guide_on = [](double) { return false; };
    screen.run();
    EXPECT_EQ(screen.generation.load(), 0u);  // nothing started, the generation is untouched
    EXPECT_EQ(screen.captures, 0);
  }
}

TEST(GuideWatch, AWatchLeavesNoPictureBehind) {
  struct Case {
    const char* what;
    std::function<std::uint64_t(double)> sizes;
    std::function<util::Result<std::string>(FakeScreen&)> answer;
    bool password;
  };
  const auto one_change = [](double s) -> std::uint64_t { return s < 50 ? 1000 : 2000; };
  const Case cases[] = {
      {"quiet screen", [](double) -> std::uint64_t { return 1000; }, nullptr, false},
      {"a step shown", one_change, [](FakeScreen&) { return util::Result<std::string>(std::string("Clique ici.")); },
       false},
      {"the task is over", one_change,
       [](FakeScreen&) { return util::Result<std::string>(std::string("C'est fait. [FIN]")); }, false},
      {"nothing to say", one_change, nullptr, false},
      {"the brain fails", one_change,
       [](FakeScreen&) -> util::Result<std::string> { return util::fail("réseau injoignable"); }, false},
      {"a newer question", one_change,
       [](FakeScreen& self) {
         ++self.generation;
         return util::Result<std::string>(std::string("Clique ici."));
       },
       false},
      {"a password on screen", one_change, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    FakeScreen screen;
    screen.shots_dir = dir.path();
    screen.size_at = c.sizes;
    // A null answer in the table keeps the default one; assigning it would leave an empty function
    // that throws when called.
    if (c.answer) screen.answer = c.answer;
    screen.password = c.password;
    screen.run();
    // Proves that pictures were really written, since an empty folder would otherwise pass for a
    // watch that never captured. Even a watch that ends at 53 s has looked every 3 s since the
    // start.
    EXPECT_GT(screen.captures, 10);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velorin
