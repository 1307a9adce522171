#pragma once
// What the agent knows of the screen that went with a question: where the screenshot
// file is and how its pixels map to the desk, and the foreground window's controls.
// The capture and the accessibility walk fill these in; the agent only reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/win/capture.h"

namespace velorin::agent {

// A rectangle in desk coordinates, and one screenshot (its JPEG file, the captured
// monitor's desk origin and size, the picture's size in pixels), as the capture gives
// them. A point (px, py) of the picture lies on the desk at
// (monitor.x + px * monitor.w / width, monitor.y + py * monitor.h / height).
using DeskRect = desk::win::DeskRect;
using Shot = desk::win::Capture;

// One listed control of the foreground window: rectangle relative to the window frame,
// in desk units (none when the control has no rectangle).
struct ScreenElement {
  std::string id;     // child indices from the window down, joined by "."
  std::string role;   // role word ("champ", "bouton", …)
  std::string name;
  std::string value;  // text of an editable field; empty for other roles
  std::optional<DeskRect> rect;
};

struct ScreenSnapshot {
  std::string title;
  std::vector<ScreenElement> elements;
  bool has_password = false;
  std::string window;  // which window was walked; empty when none could be reached
};

}  // namespace velorin::agent
