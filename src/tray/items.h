#pragma once
// Tray item handles kept as managed state, so that other threads can retitle them.
#include <functional>
#include <string>

namespace velorin::tray {

// The show/hide item.
struct ToggleItem {
  std::function<void(const std::string& text)> set_text;
};

}  // namespace velorin::tray
