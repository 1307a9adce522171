// What shows of the overlay with and without a compositing manager.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "desk/win/overlay_shape.h"

namespace velorin {
namespace {

using platform::app::Rect;

bool same(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height) return false;
  return true;
}

TEST(OverlayShape, ACompositorShowsTheWholeOverlay) {
  EXPECT_FALSE(desk::win::overlay_visible_area(true, 1.0, {500, 430, 320, 90}));
}

// The ghost's box around the overlay's centre (450, 380), for its size, ending where the
// prompt starts below the ghost, and the bubble
// with room for its tail, always inside the 900 x 760 window, whatever the page sent.
TEST(OverlayShape, WithoutACompositorOnlyTheGhostAndTheBubbleShow) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* name;
    double scale;
    desk::win::DeskRect bubble;
    std::vector<Rect> area;
  } cases[] = {
      {"no bubble", 1.0, {}, {{350, 270, 200, 170}}},
      {"small ghost", 0.7, {}, {{380, 303, 140, 119}}},
      {"large ghost", 1.35, {}, {{315, 231, 270, 230}}},
      {"a bubble right and below", 1.0, {494, 430, 320, 90}, {{350, 270, 200, 170}, {480, 416, 348, 118}}},
      {"a bubble on the window's edge", 1.0, {0, 0, 900, 760}, {{350, 270, 200, 170}, {0, 0, 900, 760}}},
      {"a bubble far outside", 1.0, {kMax, kMax, kMax, kMax}, {{350, 270, 200, 170}}},
      {"a bubble from far before", 1.0, {kMin, kMin, kMax, kMax}, {{350, 270, 200, 170}, {0, 0, 13, 13}}},
      {"an empty bubble", 1.0, {494, 430, 0, 90}, {{350, 270, 200, 170}}},
      {"a negative size", 1.0, {494, 430, -5, -5}, {{350, 270, 200, 170}}},
      {"a scale that is not a number", std::numeric_limits<double>::quiet_NaN(), {}, {{350, 270, 200, 170}}},
      {"a scale of zero", 0.0, {}, {{350, 270, 200, 170}}},
  };
  for (const auto& c : cases) {
    const auto area = desk::win::overlay_visible_area(false, c.scale, c.bubble);
    ASSERT_TRUE(area) << c.name;
    EXPECT_TRUE(same(*area, c.area)) << c.name << ": " << area->size() << " rectangles, the last "
                                     << area->back().x << "," << area->back().y << " " << area->back().width << "x"
                                     << area->back().height;
  }
}

// The outline keeps only its border (the dashed line 3 units in, 3 thick), so that the
// control it marks shows inside; with a compositor all of it shows, its clear middle too.
TEST(OutlineShape, WithoutACompositorOnlyTheBorderShows) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_FALSE(desk::win::outline_visible_area(true, 212, 62));
  const struct {
    const char* name;
    std::int32_t width, height;
    std::vector<Rect> area;
  } cases[] = {
      {"a button", 212, 62, {{0, 0, 212, 6}, {0, 56, 212, 6}, {0, 6, 6, 50}, {206, 6, 6, 50}}},
      {"a one-pixel target", 13, 13, {{0, 0, 13, 6}, {0, 7, 13, 6}, {0, 6, 6, 1}, {7, 6, 6, 1}}},
      {"an empty target", 12, 12, {{0, 0, 12, 12}}},
      {"a negative size", -4, 30, {{0, 0, 0, 30}}},
      {"the largest size", kMax, 20, {{0, 0, kMax, 6}, {0, 14, kMax, 6}, {0, 6, 6, 8}, {kMax - 6, 6, 6, 8}}},
  };
  for (const auto& c : cases) {
    const auto area = desk::win::outline_visible_area(false, c.width, c.height);
    ASSERT_TRUE(area) << c.name;
    EXPECT_TRUE(same(*area, c.area)) << c.name << ": " << area->size() << " rectangles";
  }
}

}  // namespace
}  // namespace velorin
