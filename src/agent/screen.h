#pragma once
// What the agent knows of the screen that went with a question: where the screenshot
// file is and how its pixels map to the desk, and the foreground window's controls.
// The capture and the accessibility walk fill these in; the agent only reads them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velorin::agent {

// A rectangle in desk coordinates.
struct DeskRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const DeskRect&) const = default;
};

// One screenshot: the JPEG file, the captured monitor (desk origin and desk size) and
// the picture's size in pixels. A point (px, py) of the picture lies on the desk at
// (monitor.x + px * monitor.w / width, monitor.y + py * monitor.h / height).
struct Shot {
  std::filesystem::path jpeg;
  DeskRect monitor;
  std::uint32_t width = 0, height = 0;
};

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
};

}  // namespace velorin::agent
