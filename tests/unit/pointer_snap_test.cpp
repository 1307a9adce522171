// The outline around what an answer points at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "agent/snap.h"

namespace velorin {
namespace {

using agent::DeskRect;
using agent::ScreenElement;

// An answer whose point lies in picture pixels; the optional size, in the same pixels, is the
// extent of the thing pointed at.
brain::PointedAnswer at(double x, double y, std::optional<std::pair<double, double>> size = std::nullopt) {
  return brain::PointedAnswer{"", brain::Point{x, y, size, "ici"}};
}

// The id doubles as the name, since the choice of an element rests on its rectangle.
ScreenElement element(const char* id, DeskRect rect) {
  return ScreenElement{id, "bouton", id, "", uia::Rect{rect.x, rect.y, rect.w, rect.h}};
}

struct SnapCase {
  const char* name;
  brain::PointedAnswer answer;
  agent::Shot shot;
  // Their rectangles count from the corner of the window's frame, not from the desk: {100, 5, 30,
  // 30} in a frame at (200, 100) lies at (300, 105).
  std::vector<ScreenElement> elements;
  // Without a frame, or with one of no width, elements cannot be placed on the desk, and the plain
  // box around the point is used.
  std::optional<DeskRect> frame;
  // No value means that nothing may be sent.
  std::optional<DeskRect> outline;
};

// One picture pixel is one desk unit and the corner is at zero, so the cases using it can be read
// without conversion.
const agent::Shot kPlain{"", {0, 0, 1280, 720}, 1280, 720};

class Snapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P(Snapping, Outlines) {
  const auto& c = GetParam();
  std::vector<DeskRect> sent;
  // The outline comes back only through the callback, so recording the calls also shows when none
  // was made.
  agent::snap_point(c.answer, c.shot, c.elements, c.frame, [&](const DeskRect& r) { sent.push_back(r); });
  if (c.outline) {
    // Exactly one outline: a snapped one replaces the plain box and is not sent after it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], *c.outline);
  } else {
    EXPECT_TRUE(sent.empty());
  }
}

// A point is first scaled to the desk: pixel 100 of a 1280-wide picture of a 2560-wide monitor is
// 200. The plain box is 120 by 48 around it, so (200, 200) gives a corner at (140, 176). A size in
// the answer replaces that box and rules out snapping: 50 by 20 around (100, 200) starts at (75,
// 190). Otherwise the smallest element holding the point wins, the first one on a tie. Right edges
// are exclusive: an element from 300, 30 wide, does not hold 330.
INSTANTIATE_TEST_SUITE_P(
    Cases, Snapping,
    ::testing::Values(
        // A monitor right of the first one: the point lands on it.
        SnapCase{"MonitorOffset", at(640, 360), {"", {1920, 0, 1280, 720}, 1280, 720}, {}, std::nullopt,
                 DeskRect{2560 - 60, 360 - 24, 120, 48}},
        // A 150 % monitor: the picture's pixels are larger than desk units.
        SnapCase{"ScaledPicture", at(100, 100), {"", {0, 0, 2560, 1440}, 1280, 720}, {}, std::nullopt,
                 DeskRect{140, 176, 120, 48}},
        SnapCase{"SmallestWins",
                 at(310, 115),
                 kPlain,
                 {element("0", {0, 0, 800, 40}), element("0.1", {100, 5, 30, 30})},
                 DeskRect{200, 100, 900, 600},
                 DeskRect{300, 105, 30, 30}},
        SnapCase{"TieGoesToTheFirst",
                 at(310, 115),
                 kPlain,
                 {element("a", {100, 5, 30, 30}), element("b", {105, 10, 30, 30})},
                 DeskRect{200, 100, 900, 600},
                 DeskRect{300, 105, 30, 30}},
        SnapCase{"SizeBeatsSnapping",
                 at(100, 200, std::make_pair(50.0, 20.0)),
                 kPlain,
                 {element("a", {0, 0, 800, 600})},
                 DeskRect{0, 0, 900, 600},
                 DeskRect{75, 190, 50, 20}},
        SnapCase{"EmptyRectanglesNeverCatch",
                 at(310, 115),
                 kPlain,
                 {element("a", {100, 5, 0, 30}), element("b", {100, 5, 30, 0}), ScreenElement{"c", "x", "", "", std::nullopt}},
                 DeskRect{200, 100, 900, 600},
                 DeskRect{250, 91, 120, 48}},
        SnapCase{"NoFrameNoSnapping", at(310, 115), kPlain, {element("a", {0, 0, 800, 600})}, std::nullopt,
                 DeskRect{250, 91, 120, 48}},
        SnapCase{"FrameOfNoWidth", at(310, 115), kPlain, {element("a", {0, 0, 800, 600})}, DeskRect{0, 0, 0, 600},
                 DeskRect{250, 91, 120, 48}},
        SnapCase{"RightEdgeIsOutside",
                 at(330, 115),
                 kPlain,
                 {element("a", {100, 5, 30, 30})},
                 DeskRect{200, 100, 900, 600},
                 DeskRect{270, 91, 120, 48}},
        SnapCase{"NoPoint", brain::PointedAnswer{"x", std::nullopt}, kPlain, {}, std::nullopt, std::nullopt},
        SnapCase{"NotANumber", at(std::nan(""), 5), kPlain, {}, std::nullopt, std::nullopt},
        SnapCase{"Infinite", at(std::numeric_limits<double>::infinity(), 5), kPlain, {}, std::nullopt, std::nullopt},
        // Far out but finite: the box saturates instead of wrapping.
        SnapCase{"Saturates", at(1e300, 0), kPlain, {}, std::nullopt,
                 DeskRect{std::numeric_limits<std::int32_t>::max(), -24, 120, 48}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Halves move away from zero on both sides, so negative desk coordinates, left of or above the
// first monitor, round like positive ones.
TEST(DeskRounding, HalfAwayFromZeroAndSaturated) {
  EXPECT_EQ(agent::round_desk(2.5), 3);
  EXPECT_EQ(agent::round_desk(-2.5), -3);
  // Not a number has no nearest integer, so a fixed zero is given.
  EXPECT_EQ(agent::round_desk(std::nan("")), 0);
  // Converting a double beyond the range of a 32-bit integer is undefined in C++, so the value has
  // to be clamped before the cast.
  EXPECT_EQ(agent::round_desk(-1e20), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace velorin
