// The accessibility tree of the window in front, through AT-SPI2 (libatspi): the frame
// that holds the ACTIVE state, found among the applications of the desktop.
#include "platform/accessibility.h"

#include <unistd.h>

#include <atspi/atspi.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "util/text.h"
#include "platform/linux/x11_display.h"

// Xlib names its int status type with a macro; this file means util::Status by it.
#undef Status

namespace platform::accessibility {
namespace {

// libatspi keeps process-wide caches and one bus connection: every call goes through
// this lock, whichever thread makes it.
std::recursive_mutex& atspi_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::string take_error(GError*& error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "erreur AT-SPI";
  g_clear_error(&error);
  return text;
}

std::string take_text(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

template <typename Iface>
struct IfaceRef {
  Iface* ptr = nullptr;
  explicit IfaceRef(Iface* p) : ptr(p) {}
  ~IfaceRef() {
    if (ptr != nullptr) g_object_unref(ptr);
  }
  IfaceRef(const IfaceRef&) = delete;
  IfaceRef& operator=(const IfaceRef&) = delete;
  explicit operator bool() const { return ptr != nullptr; }
};

bool has_state(AtspiAccessible* accessible, AtspiStateType state, bool if_unknown) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  if (states == nullptr) return if_unknown;
  const bool result = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return result;
}

AtspiRole role_of(AtspiAccessible* accessible) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(accessible, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return ATSPI_ROLE_INVALID;
  }
  return role;
}

ScreenRect extents(AtspiAccessible* accessible) {
  IfaceRef component(atspi_accessible_get_component_iface(accessible));
  if (!component) return {};
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component.ptr, ATSPI_COORD_TYPE_SCREEN, &error);
  if (error != nullptr || rect == nullptr) {
    g_clear_error(&error);
    g_free(rect);
    return {};
  }
  const ScreenRect out{static_cast<double>(rect->x), static_cast<double>(rect->y),
                       static_cast<double>(rect->x) + rect->width, static_cast<double>(rect->y) + rect->height};
  g_free(rect);
  return out;
}

// libatspi hands the direct connection it opens to each program over to the default main
// context, so the GTK main loop reads from it too. A reply the main loop takes off the socket
// is then missed by the walk's thread, which waits on that socket until libatspi's 800 ms
// timeout ends: the question waits with it. Each such connection is moved to a context of
// its own that no loop runs, and only the thread making a call reads its reply.
void keep_off_main_loop(AtspiAccessible* accessible) {
  static GMainContext* const own = g_main_context_new();
  const AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  if (app == nullptr || app->bus == nullptr || app->bus == atspi_get_a11y_bus()) return;
  atspi_dbus_connection_setup_with_g_main(app->bus, own);  // a second call for the same context does nothing
}

class AtspiNode final : public Node {
 public:
  explicit AtspiNode(AtspiAccessible* accessible) : accessible_(accessible) {  // takes the reference
    keep_off_main_loop(accessible_);
  }
  ~AtspiNode() override {
    std::lock_guard lock(atspi_lock());
    g_object_unref(accessible_);
  }
  AtspiNode(const AtspiNode&) = delete;
  AtspiNode& operator=(const AtspiNode&) = delete;

  std::vector<std::unique_ptr<Node>> children() override {
    std::lock_guard lock(atspi_lock());
    std::vector<std::unique_ptr<Node>> out;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(accessible_, &error);
    if (error != nullptr) {
      g_clear_error(&error);
      return out;
    }
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_, i, &error);
      if (error != nullptr || child == nullptr) {
        g_clear_error(&error);
        break;
      }
      out.push_back(std::make_unique<AtspiNode>(child));
    }
    return out;
  }

  bool on_screen() override {
    std::lock_guard lock(atspi_lock());
    return has_state(accessible_, ATSPI_STATE_SHOWING, true);
  }

  std::string name() override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    std::string text = take_text(atspi_accessible_get_name(accessible_, &error));
    g_clear_error(&error);
    return text;
  }

  bool is_password() override {
    std::lock_guard lock(atspi_lock());
    return role_of(accessible_) == ATSPI_ROLE_PASSWORD_TEXT;
  }

  ControlKind kind() override {
    std::lock_guard lock(atspi_lock());
    switch (role_of(accessible_)) {
      case ATSPI_ROLE_PUSH_BUTTON:
      case ATSPI_ROLE_TOGGLE_BUTTON:
      case ATSPI_ROLE_PUSH_BUTTON_MENU:
        return ControlKind::button;
      case ATSPI_ROLE_CHECK_BOX:
        return ControlKind::check_box;
      case ATSPI_ROLE_TEXT:
      case ATSPI_ROLE_ENTRY:
      case ATSPI_ROLE_PASSWORD_TEXT:
      case ATSPI_ROLE_COMBO_BOX:
      case ATSPI_ROLE_SPIN_BUTTON:
        return ControlKind::field;
      case ATSPI_ROLE_LINK:
        return ControlKind::link;
      case ATSPI_ROLE_MENU_ITEM:
      case ATSPI_ROLE_CHECK_MENU_ITEM:
      case ATSPI_ROLE_RADIO_MENU_ITEM:
        return ControlKind::menu_item;
      case ATSPI_ROLE_RADIO_BUTTON:
        return ControlKind::radio_button;
      case ATSPI_ROLE_PAGE_TAB:
        return ControlKind::tab;
      default:
        return ControlKind::other;
    }
  }

  ScreenRect bounds() override {
    std::lock_guard lock(atspi_lock());
    return extents(accessible_);
  }

  std::optional<FieldState> field() override {
    std::lock_guard lock(atspi_lock());
    if (role_of(accessible_) == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;  // never read a secret
    const bool read_only = !has_state(accessible_, ATSPI_STATE_EDITABLE, false);
    GError* error = nullptr;
    if (IfaceRef text(atspi_accessible_get_text_iface(accessible_)); text) {
      const gint count = atspi_text_get_character_count(text.ptr, &error);
      if (error != nullptr) {
        g_clear_error(&error);
        return std::nullopt;
      }
      std::string value = take_text(atspi_text_get_text(text.ptr, 0, count, &error));
      if (error != nullptr) {
        g_clear_error(&error);
        return std::nullopt;
      }
      return FieldState{std::move(value), read_only};
    }
    if (IfaceRef value(atspi_accessible_get_value_iface(accessible_)); value) {
      const gdouble current = atspi_value_get_current_value(value.ptr, &error);
      if (error != nullptr) {
        g_clear_error(&error);
        return std::nullopt;
      }
      std::string text = util::fixed_decimals(current, 6);
      if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
      }
      return FieldState{std::move(text), !has_state(accessible_, ATSPI_STATE_ENABLED, true)};
    }
    return std::nullopt;
  }

  void focus() override {
    std::lock_guard lock(atspi_lock());
    IfaceRef component(atspi_accessible_get_component_iface(accessible_));
    if (!component) return;
    GError* error = nullptr;
    atspi_component_grab_focus(component.ptr, &error);
    g_clear_error(&error);
  }

  bool set_value(const std::string& text) override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    if (IfaceRef editable(atspi_accessible_get_editable_text_iface(accessible_)); editable) {
      if (!has_state(accessible_, ATSPI_STATE_EDITABLE, false)) return false;
      const gboolean done = atspi_editable_text_set_text_contents(editable.ptr, text.c_str(), &error);
      if (error != nullptr) {
        g_clear_error(&error);
        return false;
      }
      return done != FALSE;
    }
    if (IfaceRef value(atspi_accessible_get_value_iface(accessible_)); value) {
      const auto number = util::read_decimal(text);
      if (!number) return false;
      const gboolean done = atspi_value_set_current_value(value.ptr, *number, &error);
      if (error != nullptr) {
        g_clear_error(&error);
        return false;
      }
      return done != FALSE;
    }
    return false;
  }

  util::Result<bool> press() override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    if (IfaceRef action(atspi_accessible_get_action_iface(accessible_)); action) {
      const gint count = atspi_action_get_n_actions(action.ptr, &error);
      if (error != nullptr) return util::fail(take_error(error));
      if (count > 0) {
        const gboolean done = atspi_action_do_action(action.ptr, 0, &error);
        if (error != nullptr) return util::fail(take_error(error));
        if (done == FALSE) return util::fail("l'action a été refusée");
        return true;
      }
    }
    // An item of a list or a tab strip: select it through its container.
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, &error);
    if (error != nullptr || parent == nullptr) {
      g_clear_error(&error);
      return false;
    }
    AtspiNode parent_node(parent);
    IfaceRef selection(atspi_accessible_get_selection_iface(parent));
    if (!selection) return false;
    const gint index = atspi_accessible_get_index_in_parent(accessible_, &error);
    if (error != nullptr) return util::fail(take_error(error));
    const gboolean done = atspi_selection_select_child(selection.ptr, index, &error);
    if (error != nullptr) return util::fail(take_error(error));
    if (done == FALSE) return util::fail("la sélection a été refusée");
    return true;
  }

  bool visible_password_below() override {
    std::lock_guard lock(atspi_lock());
    std::size_t budget = 5000;  // a bound for pathological trees
    return search_password(accessible_, 0, budget);
  }

 private:
  static bool search_password(AtspiAccessible* accessible, int depth, std::size_t& budget) {
    if (depth > 200 || budget == 0) return false;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(accessible, &error);
    if (error != nullptr) {
      g_clear_error(&error);
      return false;
    }
    for (gint i = 0; i < count && budget > 0; ++i) {
      --budget;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
      if (error != nullptr || child == nullptr) {
        g_clear_error(&error);
        return false;
      }
      bool found = false;
      if (has_state(child, ATSPI_STATE_SHOWING, true)) {
        found = role_of(child) == ATSPI_ROLE_PASSWORD_TEXT || search_password(child, depth + 1, budget);
      }
      g_object_unref(child);
      if (found) return true;
    }
    return false;
  }

  AtspiAccessible* accessible_;
};

std::string identity_of(AtspiAccessible* accessible) {
  const AtspiObject& object = accessible->parent;
  std::string text = object.app != nullptr && object.app->bus_name != nullptr ? object.app->bus_name : "";
  text += ':';
  text += object.path != nullptr ? object.path : "";
  return text;
}

// The process of the window the window manager calls active, when it says: the walk then
// asks that program alone, instead of every program on the bus (each one that is slow
// to answer, a web view's helper processes among them, would cost its own wait).
std::optional<pid_t> front_process(std::optional<std::uintptr_t> window) {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return std::nullopt;
  if (!window) {
    const auto active = x11::read_property32(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.size() != 1 || active[0] == None) return std::nullopt;
    window = static_cast<std::uintptr_t>(active[0]);
  }
  const auto pid = x11::read_property32(display, static_cast<Window>(*window), "_NET_WM_PID", XA_CARDINAL);
  if (pid.size() != 1 || pid[0] == 0) return std::nullopt;
  return static_cast<pid_t>(pid[0]);
}

}  // namespace

util::Status connect() {
  std::lock_guard lock(atspi_lock());
  const int rc = atspi_init();
  if (rc != 0 && rc != 1) return util::fail("le bus d'accessibilité AT-SPI est injoignable");  // 1: already done
  // By default libatspi gives a program that joined the bus less than 15 s ago as long
  // as that to answer each call: the first walk of a newly opened window then hung for
  // up to 10 s on a bridge that was still starting. Every call gets the normal 800 ms.
  if (rc == 0) atspi_set_timeout(800, 0);
  return {};
}

util::Result<std::optional<ForegroundWindow>> foreground(std::optional<std::uintptr_t> window) {
  std::lock_guard lock(atspi_lock());
  // libatspi keeps its caches current from the bus's events, which it reads while it
  // waits for replies; clearing them here would make its event handlers call out from
  // inside that wait, which dead-locks the connection.
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return util::fail("le bureau AT-SPI est introuvable");
  GError* error = nullptr;
  const gint apps = atspi_accessible_get_child_count(desktop, &error);
  if (error != nullptr) {
    g_object_unref(desktop);
    return util::fail(take_error(error));
  }
  const auto front = front_process(window);
  AtspiAccessible* active = nullptr;
  AtspiAccessible* only_frame = nullptr;
  for (gint a = 0; a < apps && active == nullptr; ++a) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, &error);
    if (error != nullptr || app == nullptr) {
      g_clear_error(&error);
      continue;
    }
    // The program's own windows (the prompt that was just typed into may still be the
    // active one) are never the user's window; another program than the one in front is
    // not asked at all.
    const guint pid = atspi_accessible_get_process_id(app, &error);
    if (error != nullptr) {
      g_clear_error(&error);
    } else if (static_cast<pid_t>(pid) == getpid() || (front && static_cast<pid_t>(pid) != *front)) {
      g_object_unref(app);
      continue;
    }
    keep_off_main_loop(app);
    const gint frames = atspi_accessible_get_child_count(app, &error);
    if (error != nullptr) g_clear_error(&error);
    for (gint f = 0; f < frames && active == nullptr; ++f) {
      AtspiAccessible* frame = atspi_accessible_get_child_at_index(app, f, &error);
      if (error != nullptr || frame == nullptr) {
        g_clear_error(&error);
        continue;
      }
      if (has_state(frame, ATSPI_STATE_ACTIVE, false)) {
        active = frame;
      } else if (front && only_frame == nullptr && frames == 1) {
        // The one window of the program in front, whose ACTIVE state may not have
        // reached this side of the bus yet when the focus has just come back to it.
        only_frame = frame;
      } else {
        g_object_unref(frame);
      }
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  if (active == nullptr) active = std::exchange(only_frame, nullptr);
  if (only_frame != nullptr) g_object_unref(only_frame);
  if (active == nullptr) return std::optional<ForegroundWindow>{};

  ForegroundWindow found;
  found.identity = identity_of(active);
  found.title = take_text(atspi_accessible_get_name(active, &error));
  g_clear_error(&error);
  found.frame = extents(active);
  found.scale = 1.0;  // X11 reports physical pixels and the program works in them
  found.root = std::make_unique<AtspiNode>(active);
  return std::optional<ForegroundWindow>(std::move(found));
}

}  // namespace platform::accessibility
