// The pointer's way to the pages: only the overlay hears it, and a still pointer is not read.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "desk/win/trackers.h"
#include "desk/win/windows.h"
#include "support/page_events.h"

namespace velorin {
namespace {

struct Sent {
  std::string event;
  std::optional<std::string> target;
};

// The deliveries to the pages, recorded.
class Deliveries {
 public:
  Deliveries()
      : recorder_([this](const std::string& event, const nlohmann::json&, const std::optional<std::string>& target) {
          sent.push_back({event, target});
        }) {}
  std::vector<Sent> sent;

 private:
  test::PageEvents recorder_;
};

TEST(PointerEvents, ThePointerReachesOnlyTheOverlay) {
  desk::win::mark_started();
  Deliveries deliveries;
  desk::win::CursorTracker tracker;
  ASSERT_TRUE(tracker.step({3, 4}));
  ASSERT_EQ(deliveries.sent.size(), 1u);
  EXPECT_EQ(deliveries.sent[0].event, "pointer");
  EXPECT_EQ(deliveries.sent[0].target, std::optional<std::string>("overlay"));
}

// A source that tells of scripted moves and counts how often the pointer is read.
struct ScriptedPointer {
  std::deque<bool> moves;  // the answer of each wait
  int waits = 0;
  int reads = 0;
  platform::Point at{10, 10};

  desk::win::PointerSource source() {
    desk::win::PointerSource s;
    s.tells_motion = true;
    s.wait_moved = [this](std::chrono::milliseconds) {
      ++waits;
      if (moves.empty()) return false;
      const bool moved = moves.front();
      moves.pop_front();
      return moved;
    };
    s.read = [this]() -> std::optional<platform::Point> {
      ++reads;
      return at;
    };
    return s;
  }
};

TEST(PointerEvents, AStillPointerIsNeverRead) {
  desk::win::mark_started();
  Deliveries deliveries;
  desk::win::CursorTracker tracker;
  ScriptedPointer pointer;
  pointer.moves = {false, false, true, false, false, false};
  const auto source = pointer.source();
  int read_rounds = 0;
  for (int round = 0; round < 6; ++round)
    if (desk::win::track_round(tracker, source, std::chrono::milliseconds(16))) ++read_rounds;
  EXPECT_EQ(pointer.waits, 6);
  EXPECT_EQ(pointer.reads, 1);
  EXPECT_EQ(read_rounds, 1);
  EXPECT_EQ(deliveries.sent.size(), 1u);
}

TEST(PointerEvents, WithoutMotionEventsThePointerIsReadEveryRound) {
  desk::win::mark_started();
  Deliveries deliveries;
  desk::win::CursorTracker tracker;
  ScriptedPointer pointer;
  auto source = pointer.source();
  source.tells_motion = false;
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(desk::win::track_round(tracker, source, {}));
  EXPECT_EQ(pointer.waits, 0);
  EXPECT_EQ(pointer.reads, 3);
  EXPECT_EQ(deliveries.sent.size(), 1u);  // it did not move: sent once
}

}  // namespace
}  // namespace velorin
