#pragma once
// What the agent knows of the screen that went with a question: where the screenshot
// file is and how its pixels map to the desk, and the foreground window's controls.
// The capture and the accessibility walk fill these in; the agent only reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/win/capture.h"
#include "uia/snapshot.h"

namespace velorin::agent {

// A rectangle in desk coordinates, and one screenshot (its JPEG file, the captured
// monitor's desk origin and size, the picture's size in pixels), as the capture gives
// them. A point (px, py) of the picture lies on the desk at
// (monitor.x + px * monitor.w / width, monitor.y + py * monitor.h / height).
using DeskRect = desk::win::DeskRect;
using Shot = desk::win::Capture;

// The foreground window's controls as the walk gives them: each rectangle is relative to
// the window frame, in logical units (the desk's own), none when the control has none.
using ScreenElement = uia::UiElement;
using ScreenSnapshot = uia::UiSnapshot;

}  // namespace velorin::agent
