#include "desk/win/overlay_shape.h"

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

std::atomic<bool> composited{true};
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

void set_compositing(bool compositing) {
  composited.store(compositing);
  reshape_overlay();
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
