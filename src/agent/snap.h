#pragma once
// The outline drawn around what an answer points at: the smallest control under the
// point when the foreground window's controls are known, else a box around the point.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "agent/screen.h"
#include "brain/ask.h"

namespace velorin::agent {

// Default box around a point that no control contains, in desk units.
inline constexpr std::int32_t kDefaultBoxWidth = 120;
inline constexpr std::int32_t kDefaultBoxHeight = 48;

// Rounds half away from zero into the signed 32-bit range; NaN gives 0.
std::int32_t round_desk(double value);

// The outline for a pointed answer, or none when it points at nothing.
std::optional<DeskRect> outline_for(const brain::PointedAnswer& answer, const Shot& shot,
                                    const std::vector<ScreenElement>& elements, const std::optional<DeskRect>& frame);

// Sends the outline (if any) through `outline`, which shows the highlight window.
using OutlineSink = std::function<void(const DeskRect&)>;
void snap_point(const brain::PointedAnswer& answer, const Shot& shot, const std::vector<ScreenElement>& elements,
                const std::optional<DeskRect>& frame, const OutlineSink& outline);

}  // namespace velorin::agent
