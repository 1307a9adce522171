#include "desk/win/overlay_shape.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "appearance/appearance.h"
#include "desk/win/windows.h"

namespace velorin::desk::win {
namespace {

// The ghost's box at scale 1 around its centre: the figure takes 64 units either side,
// and its bobbing, leaning and moods reach further, but not below the prompt's top edge
// (60 units under the centre), which the box must not cover.
constexpr double kGhostHalfWidth = 100;
constexpr double kGhostAbove = 110;
constexpr double kGhostBelow = 60;
// Room around the bubble for its tail and shadow.
constexpr std::int32_t kBubbleMargin = 14;

// The outline's dashed line lies 3 units inside the window's edge and is 3 units thick;
// the window is 6 units larger than the target on each side.
constexpr std::int32_t kOutlineBand = 6;

std::atomic<bool> composited{true};
std::mutex outline_lock;
std::int32_t outline_width = 0;
std::int32_t outline_height = 0;
std::mutex bubble_lock;
DeskRect shown_bubble;

}  // namespace

std::optional<std::vector<platform::app::Rect>> overlay_visible_area(bool compositing, double ghost_scale,
                                                                     DeskRect bubble) {
  if (compositing) return std::nullopt;
  const double s = std::isfinite(ghost_scale) && ghost_scale > 0 ? ghost_scale : 1.0;
  const auto half_w = static_cast<std::int32_t>(std::ceil(kGhostHalfWidth * s));
  const auto above = static_cast<std::int32_t>(std::ceil(kGhostAbove * s));
  const auto below = static_cast<std::int32_t>(std::floor(kGhostBelow * s));
  std::vector<platform::app::Rect> area{{kOverlayCentreX - half_w, kOverlayCentreY - above, 2 * half_w, above + below}};
  if (bubble.w > 0 && bubble.h > 0) {
    // Kept inside the window whatever the page reported.
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{bubble.x} - kBubbleMargin);
    const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{bubble.y} - kBubbleMargin);
    const std::int64_t right =
        std::min<std::int64_t>(kOverlayWidth, std::int64_t{bubble.x} + bubble.w + kBubbleMargin);
    const std::int64_t bottom =
        std::min<std::int64_t>(kOverlayHeight, std::int64_t{bubble.y} + bubble.h + kBubbleMargin);
    if (right > left && bottom > top)
      area.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                      static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)});
  }
  return area;
}

std::optional<std::vector<platform::app::Rect>> outline_visible_area(bool compositing, std::int32_t width,
                                                                     std::int32_t height) {
  if (compositing) return std::nullopt;
  const std::int32_t w = std::max(width, 0);
  const std::int32_t h = std::max(height, 0);
  const std::int32_t band = kOutlineBand;
  // Too small to hold anything inside its line: all of it shows.
  if (w <= 2 * band || h <= 2 * band) return std::vector<platform::app::Rect>{{0, 0, w, h}};
  return std::vector<platform::app::Rect>{{0, 0, w, band},
                                          {0, h - band, w, band},
                                          {0, band, band, h - 2 * band},
                                          {w - band, band, band, h - 2 * band}};
}

void reshape_outline(std::int32_t width, std::int32_t height) {
  {
    std::lock_guard<std::mutex> guard(outline_lock);
    outline_width = width;
    outline_height = height;
  }
  if (const auto outline = window("highlight"))
    platform::app::set_visible_area(outline->label, outline_visible_area(composited.load(), width, height));
}

void set_compositing(bool compositing) {
  composited.store(compositing);
  reshape_overlay();
  std::int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> guard(outline_lock);
    width = outline_width;
    height = outline_height;
  }
  reshape_outline(width, height);
}

void set_bubble_shown(DeskRect bubble) {
  {
    std::lock_guard<std::mutex> guard(bubble_lock);
    if (bubble == shown_bubble) return;
    shown_bubble = bubble;
  }
  if (!composited.load()) reshape_overlay();
}

void reshape_overlay() {
  const auto overlay = window("overlay");
  if (!overlay) return;
  DeskRect bubble;
  {
    std::lock_guard<std::mutex> guard(bubble_lock);
    bubble = shown_bubble;
  }
  platform::app::set_visible_area(
      overlay->label,
      overlay_visible_area(composited.load(), appearance::scale_of(appearance::current().size), bubble));
}

}  // namespace velorin::desk::win
