#pragma once
// What shows of the overlay. With a compositing manager its clear pixels show the
// desktop below; without one they would show a black 900 x 760 box following the
// pointer, so the overlay is cut down to the ghost's box and the bubble's rectangle.
#include <cstdint>
#include <optional>
#include <vector>

#include "desk/win/desk_command.h"
#include "platform/app.h"

namespace velorin::desk::win {

// The visible area for the overlay (page units from its top-left): none, the whole
// window, while a compositor runs; else the ghost's box for its size scale and the
// bubble's rectangle when one shows (w or h of 0: none).
std::optional<std::vector<platform::app::Rect>> overlay_visible_area(bool compositing, double ghost_scale,
                                                                     DeskRect bubble);

// The visible area for the outline window of width x height page units: none while a
// compositor runs; else its border, the dashed line and the clear band around it, so that
// the control it marks shows inside it.
std::optional<std::vector<platform::app::Rect>> outline_visible_area(bool compositing, std::int32_t width,
                                                                     std::int32_t height);
// The outline window takes this size (page units): it is cut for it.
void reshape_outline(std::int32_t width, std::int32_t height);

// A compositing manager started or stopped; the overlay and the outline are cut again.
void set_compositing(bool compositing);
// The bubble's rectangle relative to the overlay's top-left, zeros while none shows.
void set_bubble_shown(DeskRect bubble);
// Cuts the overlay for the current compositor, ghost size and bubble.
void reshape_overlay();

}  // namespace velorin::desk::win
