// The desktop framework on Linux: GTK 3 windows on X11, each holding a WebKitGTK
// view that shows a built-in page served through the "velorin" URI scheme.
#include "platform/app.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/single_instance.h"
#include "platform/linux/x11_display.h"
#include "platform/monitors.h"
#include "platform/page_bridge.h"
#include "platform/page_front.h"

namespace platform::app {
namespace {

constexpr const char* kScheme = "velorin";
constexpr const char* kOrigin = "velorin://app";

struct PageWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool unmanaged = false;  // override-redirect: no window manager frames or stacks it
};

struct State {
  Hooks hooks;
  int exit_code = 0;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<PageWindow>> pages;  // main thread only; live as long as the process
  // The first page's view while it lives (a weak pointer: cleared when it goes). Later
  // views are related to it, so that all the program's own pages share its web process
  // instead of starting one each.
  WebKitWebView* first_view = nullptr;  // main thread only
  linux_app::SingleInstance instance;
  std::function<void(bool)> compositing_changed;  // main thread only
  bool raise_pending = false;                      // main thread only
};

State& state() {
  static State* s = new State();  // never destroyed: threads may outlive main
  return *s;
}

PageWindow& page_of(front::Handle window) { return *reinterpret_cast<PageWindow*>(window); }

PageWindow* find(const std::string& label) {
  const auto window = front::find_window(label);
  return window ? &page_of(*window) : nullptr;
}

double primary_scale() {
  const auto monitors = list_monitors();
  if (monitors.empty()) return 1.0;
  const auto info = monitor_info(monitors.front());
  if (!info) return 1.0;
  return static_cast<double>(std::max<std::uint32_t>(info->dpi, 96)) / 96.0;
}

bool own_page(const char* uri) { return uri != nullptr && front::own_origin(uri, kOrigin); }

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto asset = uri == nullptr ? std::nullopt : front::find_asset(uri, kOrigin, state().hooks.asset);
  if (!asset) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebContext* web_context() {
  auto& s = state();
  if (s.context == nullptr) {
    s.context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(s.context, kScheme, serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  }
  return s.context;
}

// A message's own reply, held until the page's call is answered (or the loop is gone).
struct HeldReply {
  WebKitScriptMessageReply* reply;
  explicit HeldReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  ~HeldReply() { webkit_script_message_reply_unref(reply); }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
};

// Page calls: the front checks them; each is answered through the message's own reply.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer user_data) {
  auto* page = static_cast<PageWindow*>(user_data);
  front::Message message{
      .window = page->label, .own_page = own_page(webkit_web_view_get_uri(page->view)), .text = std::nullopt};
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message.text = std::string(text);
    g_free(text);
  }
  auto held = std::make_shared<HeldReply>(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  auto context = std::shared_ptr<JSCContext>(js, [](JSCContext* c) { g_object_unref(c); });
  front::receive(std::move(message),
                 front::Answer{.reply =
                                   [held, context](const std::string& reply_message) {
                                     JSCValue* result = jsc_value_new_string(context.get(), reply_message.c_str());
                                     webkit_script_message_reply_return_value(held->reply, result);
                                     g_object_unref(result);
                                   },
                               .reject =
                                   [held](const std::string& error) {
                                     webkit_script_message_reply_return_error_message(held->reply, error.c_str());
                                   }});
  return TRUE;
}

// A page that loads (again) has none of its listeners until its scripts run anew.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
  if (event == WEBKIT_LOAD_STARTED) front::page_loading(static_cast<PageWindow*>(user_data)->label);
}

// Navigation away from the built-in pages, and new windows, are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own_page(webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }  // windows are never closed by the user

// The windows the window manager does not manage (the overlay, the bar, the outline)
// stay above the others: each time the manager restacks its windows, they go back on top.
// The bar goes last, so that it lies above the overlay's clear parts.
gboolean raise_unmanaged(gpointer) {
  auto& s = state();
  s.raise_pending = false;
  for (const char* label : {"overlay", "highlight", "bar"}) {
    PageWindow* page = find(label);
    if (page == nullptr || !gtk_widget_get_visible(page->window)) continue;
    GdkWindow* gdk = gtk_widget_get_window(page->window);
    if (gdk != nullptr && page->unmanaged) gdk_window_raise(gdk);
  }
  return G_SOURCE_REMOVE;
}

bool own_window(::Window id) {
  for (const auto& page : state().pages) {
    GdkWindow* gdk = gtk_widget_get_window(page->window);
    if (gdk != nullptr && GDK_WINDOW_XID(gdk) == id) return true;
  }
  return false;
}

// On the root window: a managed window raised or mapped, or a new stacking order
// published by the manager.
GdkFilterReturn watch_stacking(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(native);
  bool restacked = false;
  if (event->type == PropertyNotify) {
    static const Atom stacking = XInternAtom(event->xproperty.display, "_NET_CLIENT_LIST_STACKING", False);
    static const Atom active = XInternAtom(event->xproperty.display, "_NET_ACTIVE_WINDOW", False);
    restacked = event->xproperty.atom == stacking || event->xproperty.atom == active;
  } else if (event->type == ConfigureNotify) {
    restacked = !event->xconfigure.override_redirect && !own_window(event->xconfigure.window);
  } else if (event->type == MapNotify) {
    restacked = !event->xmap.override_redirect && !own_window(event->xmap.window);
  }
  if (restacked && !state().raise_pending) {
    state().raise_pending = true;
    g_idle_add(raise_unmanaged, nullptr);
  }
  return GDK_FILTER_CONTINUE;
}

void on_composited_changed(GdkScreen* screen, gpointer) {
  if (state().compositing_changed) state().compositing_changed(gdk_screen_is_composited(screen) != FALSE);
}

util::Result<front::Handle> create_on_main(const WindowSettings& settings) {
  auto& s = state();
  auto page = std::make_unique<PageWindow>();
  page->label = settings.label;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), settings.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), settings.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  // The user cannot resize a frameless window anyway; GTK only honours the program's
  // own size requests on resizable windows.
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  const double scale = primary_scale();
  const int width = static_cast<int>(std::lround(settings.width * scale));
  const int height = static_cast<int>(std::lround(settings.height * scale));
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(page_bridge::kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  if (!settings.init_script.empty()) {
    WebKitUserScript* init = webkit_user_script_new(settings.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, init);
    webkit_user_script_unref(init);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, page_bridge::kWebKitHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velorin", G_CALLBACK(on_page_message), page.get());

  // Each view keeps its own content manager (its own bridge and start script); a related
  // view takes the context and the web process of the view it is related to.
  auto* view = s.first_view != nullptr
                   ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", s.first_view,
                                                  "user-content-manager", content, nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                                  "user-content-manager", content, nullptr));
  if (s.first_view == nullptr) {
    s.first_view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&s.first_view));
  }
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_enable_webgl(web_settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, std::getenv("VELORIN_PAGE_CONSOLE") != nullptr);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  webkit_web_view_set_zoom_level(view, scale);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), page.get());
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);

  const std::string uri = std::string(kOrigin) + settings.page;
  webkit_web_view_load_uri(view, uri.c_str());

  page->window = window;
  page->view = view;
  page->content = content;
  s.pages.push_back(std::move(page));
  return reinterpret_cast<front::Handle>(s.pages.back().get());
}

gboolean run_tasks(gpointer) {
  front::run_tasks();
  return G_SOURCE_REMOVE;
}

void set_visible_area_on(PageWindow& page, const std::optional<std::vector<Rect>>& area) {
  GdkWindow* gdk = gtk_widget_get_window(page.window);
  if (gdk == nullptr) return;
  // Straight to the X server, around GDK: GDK would also clip its own drawing of the
  // window to the shape it keeps, and the page's engine then never paints again what
  // lay outside an earlier, smaller shape (a bubble showed only its last line).
  Display* xdisplay = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window xid = GDK_WINDOW_XID(gdk);
  if (!area) {
    XShapeCombineMask(xdisplay, xid, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(xdisplay);
    return;
  }
  // The page is zoomed by the scale the window was sized with.
  const double scale = primary_scale();
  std::vector<XRectangle> rects;
  for (const Rect& r : *area) {
    const long x = std::lround(std::floor(r.x * scale));
    const long y = std::lround(std::floor(r.y * scale));
    const long right = std::lround(std::ceil((static_cast<double>(r.x) + r.width) * scale));
    const long bottom = std::lround(std::ceil((static_cast<double>(r.y) + r.height) * scale));
    const auto clamp16 = [](long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); };
    const auto length16 = [](long v) { return static_cast<unsigned short>(std::clamp<long>(v, 0, 65535)); };
    if (right > x && bottom > y) rects.push_back({clamp16(x), clamp16(y), length16(right - x), length16(bottom - y)});
  }
  XShapeCombineRectangles(xdisplay, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          Unsorted);
  XFlush(xdisplay);
}

// GTK and WebKitGTK under the front: the only place that says what each operation is here.
front::Backend gtk_backend() {
  return front::Backend{
      // GLib's idle queue takes sources from any thread.
      .wake =
          [] {
            g_idle_add_full(G_PRIORITY_DEFAULT, run_tasks, nullptr, nullptr);
            return true;
          },
      .create = create_on_main,
      .native =
          [](front::Handle w) -> std::uintptr_t {
            GdkWindow* gdk = gtk_widget_get_window(page_of(w).window);
            return gdk == nullptr ? 0 : static_cast<std::uintptr_t>(GDK_WINDOW_XID(gdk));
          },
      .show = [](front::Handle w) { gtk_widget_show(page_of(w).window); },
      .hide = [](front::Handle w) { gtk_widget_hide(page_of(w).window); },
      .show_topmost =
          [](front::Handle w) {
            PageWindow& page = page_of(w);
            gtk_window_set_focus_on_map(GTK_WINDOW(page.window), FALSE);
            gtk_window_set_keep_above(GTK_WINDOW(page.window), TRUE);
            gtk_widget_show(page.window);
            if (GdkWindow* gdk = gtk_widget_get_window(page.window)) gdk_window_raise(gdk);
            // The bar stays above the overlay's clear parts.
            if (page.label == "overlay") raise_unmanaged(nullptr);
          },
      .focus =
          [](front::Handle w) {
            PageWindow& page = page_of(w);
            gtk_window_present_with_time(GTK_WINDOW(page.window), GDK_CURRENT_TIME);
            if (GdkWindow* gdk = gtk_widget_get_window(page.window)) gdk_window_focus(gdk, GDK_CURRENT_TIME);
            gtk_widget_grab_focus(GTK_WIDGET(page.view));
          },
      .is_visible = [](front::Handle w) { return gtk_widget_get_visible(page_of(w).window) != FALSE; },
      .move = [](front::Handle w, std::int32_t x, std::int32_t y) { gtk_window_move(GTK_WINDOW(page_of(w).window), x, y); },
      .resize =
          [](front::Handle w, std::int32_t width, std::int32_t height) {
            gtk_window_resize(GTK_WINDOW(page_of(w).window), width, height);
          },
      .rect =
          [](front::Handle w) -> std::optional<Rect> {
            Rect rect;
            gtk_window_get_position(GTK_WINDOW(page_of(w).window), &rect.x, &rect.y);
            gtk_window_get_size(GTK_WINDOW(page_of(w).window), &rect.width, &rect.height);
            return rect;
          },
      .ignore_cursor =
          [](front::Handle w, bool ignore) {
            GdkWindow* gdk = gtk_widget_get_window(page_of(w).window);
            if (gdk == nullptr) return;
            if (ignore) {
              // An empty input shape lets every click fall through to the window below.
              cairo_region_t* empty = cairo_region_create();
              gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
              cairo_region_destroy(empty);
            } else {
              gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
            }
          },
      .visible_area = [](front::Handle w,
                         const std::optional<std::vector<Rect>>& area) { set_visible_area_on(page_of(w), area); },
      .desk_style =
          [](front::Handle w) -> util::Result<void> {
            PageWindow& page = page_of(w);
            // A window manager frames the windows it manages, and the frame takes the clicks
            // that the window's empty input shape lets through. Unmanaged windows have no
            // frame, no taskbar entry and never take the focus; they are kept on top by the
            // program (raise_unmanaged). Only while hidden may a window change sides.
            if (GdkWindow* gdk = gtk_widget_get_window(page.window);
                gdk != nullptr && !gtk_widget_get_visible(page.window)) {
              gdk_window_set_override_redirect(gdk, TRUE);
              page.unmanaged = true;
            }
            gtk_window_set_decorated(GTK_WINDOW(page.window), FALSE);
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(page.window), TRUE);
            gtk_window_set_skip_pager_hint(GTK_WINDOW(page.window), TRUE);
            gtk_window_set_accept_focus(GTK_WINDOW(page.window), FALSE);
            // X11 offers no way to keep a window out of other programs' screen captures.
            return util::fail("X11 has no capture exclusion");
          },
      .allow_activation =
          [](front::Handle w) {
            PageWindow& page = page_of(w);
            // The prompt takes the keyboard: the window manager must give it the focus.
            if (GdkWindow* gdk = gtk_widget_get_window(page.window);
                gdk != nullptr && !gtk_widget_get_visible(page.window)) {
              gdk_window_set_override_redirect(gdk, FALSE);
              page.unmanaged = false;
            }
            gtk_window_set_accept_focus(GTK_WINDOW(page.window), TRUE);
          },
      .pages_hosted = [] { return true; },
      .deliver =
          [](front::Handle w, const std::string& message) {
            const std::string script =
                "window.__VELORIN__&&window.__VELORIN__.__receive(" + nlohmann::json(message).dump() + ");";
            webkit_web_view_evaluate_javascript(page_of(w).view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            return true;
          },
  };
}

}  // namespace

int run(const AppConfig& config, Hooks hooks) {
  return front::run(
      config, std::move(hooks),
      front::System{
          .hand_over =
              [](const AppConfig& launch) {
                // A later launch hands over before anything of the program exists.
                return !state().instance.acquire(launch.identifier, launch.args);
              },
          .prepare = [](const AppConfig&, const Hooks& given) -> util::Result<front::Backend> {
            // Every coordinate of the program is in physical pixels, so GTK must not scale.
            g_setenv("GDK_SCALE", "1", TRUE);
            g_setenv("GDK_DPI_SCALE", "1", TRUE);
            gdk_set_allowed_backends("x11");
            XInitThreads();
            int argc = 0;
            if (!gtk_init_check(&argc, nullptr)) return util::fail("no X display");
            // GTK's own error handler is in place now; chain ours in front of it.
            x11::tolerate_query_errors();
            state().hooks = given;
            return gtk_backend();
          },
          .started = [](const AppConfig&) -> util::Result<std::optional<int>> {
            GdkWindow* root = gdk_get_default_root_window();
            gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) |
                                                                  GDK_PROPERTY_CHANGE_MASK | GDK_SUBSTRUCTURE_MASK));
            gdk_window_add_filter(root, watch_stacking, nullptr);
            // GDK follows the owner of the compositing manager's selection itself.
            g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(on_composited_changed),
                             nullptr);
            state().instance.watch([](std::vector<std::string> args, std::string cwd) {
              if (state().hooks.second_instance) state().hooks.second_instance(std::move(args), std::move(cwd));
            });
            return std::optional<int>();
          },
          .loop =
              [] {
                gtk_main();
                return state().exit_code;
              },
          .end =
              [](const std::vector<std::pair<std::string, front::Handle>>& windows, bool failed) {
                // The windows live as long as the process; one that ends for a failure closes them first.
                if (failed)
                  for (const auto& [label, window] : windows) gtk_widget_destroy(page_of(window).window);
              },
          .exit = [](int code) { std::exit(code); },
      });
}

void quit(int exit_code) {
  run_on_main([exit_code] {
    state().exit_code = exit_code;
    gtk_main_quit();
  });
}

bool compositing() {
  return front::call_on_main([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }, false);
}

void watch_compositing(std::function<void(bool)> changed) {
  run_on_main([changed = std::move(changed)] { state().compositing_changed = changed; }, true);
}

void show_message(const std::string& title, const std::string& text) {
  const auto present = [title, text] {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  };
  if (front::serving()) {
    run_on_main(present, true);
    return;
  }
  int argc = 0;
  if (gtk_init_check(&argc, nullptr)) {
    present();
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace platform::app
