#pragma once
// The controls of the window in front, as the system's accessibility service sees them:
// a tree of nodes that can be read (name, kind, place, value), filled in and pressed.
// The walk over this tree is portable; each system only answers for one node at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform::accessibility {

// The kinds of control the program tells the model about; every other kind is `other`.
enum class ControlKind { other, button, check_box, field, link, menu_item, radio_button, tab };

// A rectangle in screen pixels (physical), edges as the system reports them.
struct ScreenRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// What a text field holds. A field's value is only ever asked of fields that are not
// password fields.
struct FieldState {
  std::string value;
  bool read_only = false;
};

class Node {
 public:
  virtual ~Node() = default;
  // The children in order; a failure ends the list where it happened.
  virtual std::vector<std::unique_ptr<Node>> children() = 0;
  // Whether the control is shown on screen; a failure to tell counts as shown.
  virtual bool on_screen() = 0;
  // The accessible name as the system gives it (untrimmed); empty when it has none.
  virtual std::string name() = 0;
  virtual bool is_password() = 0;
  virtual ControlKind kind() = 0;
  // All four edges 0 when the system cannot tell.
  virtual ScreenRect bounds() = 0;
  // Nothing when the control offers no value to read and set.
  virtual std::optional<FieldState> field() = 0;
  // Gives the control the keyboard focus; failures are ignored.
  virtual void focus() = 0;
  // Puts a text into the control; false when it takes no text or the system refused.
  virtual bool set_value(const std::string& text) = 0;
  // Presses the control by the first means it offers: true when pressed, false when it
  // offers no means at all; the error is the system's own text when the press failed.
  virtual util::Result<bool> press() = 0;
  // Whether any control below this one is a password field that is on screen
  // (a search of the whole subtree, not bounded by the listing limits).
  virtual bool visible_password_below() = 0;
};

struct ForegroundWindow {
  std::unique_ptr<Node> root;
  // Names this window: two sessions on the same window give the same text, and a
  // different window gives a different one.
  std::string identity;
  std::string title;
  // The window's frame in screen pixels.
  ScreenRect frame;
  // Physical pixels per logical unit (dots per inch / 96, at least 1).
  double scale = 1.0;
};

// Reaches the accessibility service from the calling thread; the error is the system's text.
util::Status connect();

// The window in front: the one whose native handle is given (the window the caller saw
// in front a moment before), else the one in front now; nothing when there is none. The
// error is the system's text when the window's controls cannot be reached. Call connect()
// first.
util::Result<std::optional<ForegroundWindow>> foreground(std::optional<std::uintptr_t> window = std::nullopt);

}  // namespace platform::accessibility
