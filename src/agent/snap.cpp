#include "agent/snap.h"

#include <cmath>
#include <limits>

#include "util/round.h"

namespace velorin::agent {

std::int32_t round_desk(double value) { return util::round_i32(value); }

std::optional<DeskRect> outline_for(const brain::PointedAnswer& answer, const Shot& shot,
                                    const std::vector<ScreenElement>& elements, const std::optional<DeskRect>& frame) {
  if (!answer.point) return std::nullopt;
  const auto& point = *answer.point;
  // A picture of no size has no scale: its pixels are taken as desk units.
  const double ex = shot.width ? static_cast<double>(shot.monitor.w) / shot.width : 1.0;
  const double ey = shot.height ? static_cast<double>(shot.monitor.h) / shot.height : 1.0;
  const double px = point.x * ex + shot.monitor.x;
  const double py = point.y * ey + shot.monitor.y;
  // A point the model wrote as nan or inf is no place on the screen.
  if (!std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
  if (point.size) {
    const double bw = point.size->first * ex;
    const double bh = point.size->second * ey;
    return DeskRect{round_desk(px - bw / 2), round_desk(py - bh / 2), round_desk(bw), round_desk(bh)};
  }
  if (frame && frame->w > 0) {
    std::optional<DeskRect> best;
    double best_area = 0;
    for (const auto& element : elements) {
      if (!element.rect || element.rect->width <= 0 || element.rect->height <= 0) continue;
      // In 64 bits: a frame and an element far out must not wrap around.
      const double x = static_cast<double>(element.rect->x) + frame->x;
      const double y = static_cast<double>(element.rect->y) + frame->y;
      const double w = element.rect->width;
      const double h = element.rect->height;
      if (!(x <= px && px < x + w && y <= py && py < y + h)) continue;
      const double area = w * h;
      if (!best || area < best_area) {
        best = DeskRect{round_desk(x), round_desk(y), element.rect->width, element.rect->height};
        best_area = area;
      }
    }
    if (best) return best;
  }
  return DeskRect{round_desk(px - kDefaultBoxWidth / 2.0), round_desk(py - kDefaultBoxHeight / 2.0), kDefaultBoxWidth,
                  kDefaultBoxHeight};
}

void snap_point(const brain::PointedAnswer& answer, const Shot& shot, const std::vector<ScreenElement>& elements,
                const std::optional<DeskRect>& frame, const OutlineSink& outline) {
  if (const auto rect = outline_for(answer, shot, elements, frame); rect && outline) outline(*rect);
}

}  // namespace velorin::agent
