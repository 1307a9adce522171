// Global shortcuts on X11: passive key grabs on the root window of GDK's own
// connection, seen through a GDK event filter, so presses and releases arrive on the
// main thread with the rest of the loop's events.
#include "platform/shortcuts.h"

#include "platform/app.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

namespace platform::shortcuts {
namespace {

struct Grab {
  KeyCode code = 0;
  unsigned modifiers = 0;
  Handler handler;
  bool held = false;  // a held key repeats its presses: only the first one counts
};

std::vector<Grab>& grabs() {  // main thread only
  static auto* list = new std::vector<Grab>();
  return *list;
}

// The modifier bit that a key is mapped to on this server, or the usual one.
unsigned modifier_mask(Display* display, KeySym first, KeySym second, unsigned usual) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return usual;
  const KeyCode a = XKeysymToKeycode(display, first);
  const KeyCode b = second == NoSymbol ? 0 : XKeysymToKeycode(display, second);
  unsigned found = 0;
  for (int modifier = 0; modifier < 8 && found == 0; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
      if (code != 0 && (code == a || code == b)) {
        found = 1u << modifier;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return found != 0 ? found : usual;
}

struct Masks {
  unsigned super = Mod4Mask, alt = Mod1Mask, num_lock = Mod2Mask;
};

Masks masks(Display* display) {
  Masks m;
  m.super = modifier_mask(display, XK_Super_L, XK_Super_R, Mod4Mask);
  m.alt = modifier_mask(display, XK_Alt_L, XK_Alt_R, Mod1Mask);
  m.num_lock = modifier_mask(display, XK_Num_Lock, NoSymbol, Mod2Mask);
  return m;
}

// The grabbed modifiers of an event, without Caps Lock and Num Lock.
unsigned significant(unsigned state, const Masks& m) {
  return state & (ShiftMask | ControlMask | m.alt | m.super);
}

void deliver_later(Handler handler, State state) {
  platform::app::run_on_main([handler = std::move(handler), state] { handler(state); });
}

Masks& current_masks() {  // read at the first registration, main thread only
  static Masks m;
  return m;
}

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const Masks& m = current_masks();
  const unsigned state = significant(event->xkey.state, m);
  for (Grab& grab : grabs()) {
    if (grab.code != event->xkey.keycode) continue;
    if (event->type == KeyPress) {
      if (grab.modifiers != state) continue;
      if (!grab.held) {
        grab.held = true;
        deliver_later(grab.handler, State::Pressed);
      }
      return GDK_FILTER_REMOVE;
    }
    // The modifiers may already be up when the key is released.
    if (grab.held) {
      grab.held = false;
      deliver_later(grab.handler, State::Released);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

KeySym keysym_for(const std::string& key) {
  if (key == "Space") return XK_space;
  const char c = key[0];
  if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
  if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  return NoSymbol;
}

}  // namespace

util::Result<void> register_shortcut(const std::string& text, Handler handler) {
  const auto parsed = parse(text);
  if (!parsed) return util::fail("raccourci illisible : " + text, util::ErrorKind::malformed);
  GdkDisplay* gdk = gdk_display_get_default();
  if (gdk == nullptr || !GDK_IS_X11_DISPLAY(gdk)) return util::fail("pas d'écran X11", util::ErrorKind::not_found);
  Display* display = gdk_x11_display_get_xdisplay(gdk);
  static bool filtering = false;
  if (!filtering) current_masks() = masks(display);
  const Masks& m = current_masks();
  const KeySym sym = keysym_for(parsed->key);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) return util::fail("touche absente du clavier : " + parsed->key, util::ErrorKind::not_found);
  unsigned modifiers = 0;
  if (parsed->super) modifiers |= m.super;
  if (parsed->alt) modifiers |= m.alt;
  if (parsed->control) modifiers |= ControlMask;
  if (parsed->shift) modifiers |= ShiftMask;
  for (const Grab& grab : grabs())
    if (grab.code == code && grab.modifiers == modifiers)
      return util::fail("raccourci " + text + " déjà enregistré", util::ErrorKind::refused);

  if (!filtering) {
    gdk_window_add_filter(gdk_get_default_root_window(), filter, nullptr);
    filtering = true;
  }
  const Window root = gdk_x11_get_default_root_xwindow();
  // The same combination with Caps Lock or Num Lock on must fire too.
  const unsigned variants[] = {0, LockMask, m.num_lock, LockMask | m.num_lock};
  gdk_x11_display_error_trap_push(gdk);
  for (const unsigned extra : variants) XGrabKey(display, code, modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
  const int error = gdk_x11_display_error_trap_pop(gdk);
  if (error != 0) {
    // Another client holds at least one variant: give back the ones that were ours.
    gdk_x11_display_error_trap_push(gdk);
    for (const unsigned extra : variants) XUngrabKey(display, code, modifiers | extra, root);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    if (error == BadAccess)
      return util::fail_call("XGrabKey", error, "combinaison déjà prise par un autre programme", util::ErrorKind::refused);
    char message[256] = {};
    XGetErrorText(display, error, message, sizeof message);
    return util::fail_call("XGrabKey", error, std::string("le serveur X refuse la combinaison (") + message + ")");
  }
  grabs().push_back(Grab{code, modifiers, std::move(handler), false});
  return {};
}

}  // namespace platform::shortcuts
