#pragma once
// src/uia: what is read of the window in front through the accessibility layer (UI Automation; AT-SPI2 on Linux).
//
// A snapshot of the controls of the window in front: what the model is told about the
// window (buttons, fields, links, tabs… with an id, a role word, a name, a field's value
// and a rectangle) and whether a password field is visible there.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "util/result.h"

namespace velorin::uia {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct UiElement {
  // The 0-based index of each ancestor among its parent's children, from the window
  // down, joined by "." ("0.2" is the third child of the window's first child).
  std::string id;
  std::string role;   // one of the role words of role_word()
  std::string name;   // trimmed, never shortened
  std::string value;  // fields only: trimmed, at most 80 characters; empty otherwise
  std::optional<Rect> rect;  // relative to the window frame, in logical units
};

struct UiSnapshot {
  std::string title;
  std::vector<UiElement> elements;
  bool has_password = false;
  // Which window was walked (see platform::accessibility::ForegroundWindow::identity);
  // empty when no window could be reached. Form steps act only on this window.
  std::string window;
};

// How long a walk may run; it is tested before each element, so one slow call to the
// accessibility service can overrun it.
inline constexpr std::chrono::milliseconds kWalkBudget{2000};
// The longest one call to the service is expected to take (AT-SPI's replies are cut at
// 800 ms).
inline constexpr std::chrono::milliseconds kSlowCall{1000};
// How long a caller waits for a walk before it gives it up.
inline constexpr std::chrono::milliseconds kWalkWait = kWalkBudget + kSlowCall;

// The walk's bounds: it ends quietly at the first of them that is reached.
struct WalkLimits {
  std::size_t max_elements = 80;
  std::chrono::milliseconds budget = kWalkBudget;
  std::size_t max_depth = 60;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The role word of a control kind, nothing for kinds that are not listed.
std::optional<std::string> role_word(platform::accessibility::ControlKind kind);

// Whether a control's name points at a secret (passwords, cards, bank and PIN codes):
// whole-word match after lower-casing and turning punctuation into blanks.
bool is_sensitive_name(std::string_view name);

// The snapshot of one window: a depth-first walk in document order under the limits.
UiSnapshot walk(platform::accessibility::ForegroundWindow& window, const WalkLimits& limits = {});

// The window in front, reached through the accessibility service. Errors are for the
// user: "accessibilité indisponible : …", "aucune fenêtre active" or the system's text.
util::Result<platform::accessibility::ForegroundWindow> foreground_element(
    std::optional<std::uintptr_t> window = std::nullopt);

// The snapshot of the window in front. Never fails: when nothing can be reached the
// snapshot is empty.
UiSnapshot snapshot_foreground(std::optional<std::uintptr_t> window = std::nullopt);

// Whether the screen counts as showing a password, so that no screenshot of it may leave
// the machine: a visible password field, or the window title and program name (joined by
// one blank) naming a password manager, a system credential prompt or a password, read
// with accents composed and white space collapsed.
bool password_screen(const UiSnapshot& snapshot, std::string_view program);
// The title-and-program half of that test.
bool names_password_prompt(std::string_view title, std::string_view program);

// The node at an element id below the root: each segment between dots is the 0-based index
// of a child. Nothing when a segment is not a number or leads past the last child.
std::unique_ptr<platform::accessibility::Node> node_at(std::unique_ptr<platform::accessibility::Node> root,
                                                       std::string_view id);

}  // namespace velorin::uia
