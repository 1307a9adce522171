#pragma once
// An accessibility tree made in the test: controls with the answers a real service gives,
// and a record of what was set and pressed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace velorin::test {

struct FakeControl {
  std::string name;
  platform::accessibility::ControlKind kind = platform::accessibility::ControlKind::other;
  bool password = false;
  bool shown = true;
  platform::accessibility::ScreenRect rect;
  std::optional<platform::accessibility::FieldState> field;
  std::vector<std::shared_ptr<FakeControl>> children;
  // How pressing answers: true pressed, false no means to press, an error text otherwise.
  util::Result<bool> press_answer = true;
  // What happened to it.
  std::optional<std::string> set_to;
  int presses = 0;
  int focused = 0;
  mutable int value_reads = 0;

  std::shared_ptr<FakeControl> add(std::shared_ptr<FakeControl> child) {
    children.push_back(child);
    return child;
  }
};

std::shared_ptr<FakeControl> control(platform::accessibility::ControlKind kind, std::string name);
std::shared_ptr<FakeControl> field(std::string name, std::string value, bool read_only = false);

// A node over a fake control (the control is shared, so what the code does shows in it).
std::unique_ptr<platform::accessibility::Node> fake_node(std::shared_ptr<FakeControl> control);

// A window whose root is the control.
platform::accessibility::ForegroundWindow fake_window(std::shared_ptr<FakeControl> root, std::string identity = "w1");

}  // namespace velorin::test
