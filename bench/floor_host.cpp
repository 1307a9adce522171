// A bare page host for comparison: one transparent 900x760 WebKitGTK window showing the
// built overlay page, with the native bridge replaced by a stub that answers nothing.
// Built and run by bench/lean.sh only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The page's bridge: answers the calls the overlay page makes at start, keeps the page's
// listeners so that the host can hand it the same pointer events the program sends.
const char* kStub = R"JS(
window.__floor_listeners = {};
window.__floor_emit = (name, payload) => (window.__floor_listeners[name] || []).forEach((h) => h({ payload }));
window.__VELORIN__ = {
  invoke: (cmd) => cmd === 'monitor_at' ? Promise.resolve([0, 0, 1920, 1080])
                 : cmd === 'power_saver' ? Promise.resolve(window.__floor_saver === true)
                 : Promise.resolve(null),
  listen: (name, handler) => {
    (window.__floor_listeners[name] = window.__floor_listeners[name] || []).push(handler);
    return Promise.resolve(() => {});
  },
};)JS";

WebKitWebView* page_view = nullptr;

// One line "x y" per pointer move, written by the benchmark's mover: the page gets a
// "pointer" event for each, as the program's page does, and the host asks the X server
// for nothing. A line "answer" opens the bubble with the program's no-tray notice, as the
// program's page gets it when no tray host is running.
gboolean on_pointer_line(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  while (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL && line != nullptr) {
    int x = 0;
    int y = 0;
    if (g_str_has_prefix(line, "answer")) {
      const char* script =
          "window.__floor_emit('answer', {text: \"I can't find a system tray: my menu (sign in, settings, quit) "
          "needs one. Windows + Alt + H hides me and brings me back.\", point: null, width: 1, height: 1, "
          "monitor: null, confirm: null, mood: null})";
      webkit_web_view_evaluate_javascript(page_view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else if (std::sscanf(line, "%d %d", &x, &y) == 2) {
      const std::string script = "window.__floor_emit('pointer', [" + std::to_string(x) + ", " + std::to_string(y) + "])";
      webkit_web_view_evaluate_javascript(page_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    g_free(line);
    line = nullptr;
  }
  return G_SOURCE_CONTINUE;
}

std::string root;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/index.html";
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((root + path).c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* type = g_str_has_suffix(path.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                     : g_str_has_suffix(path.c_str(), ".html") ? "text/html"
                                                              : "application/octet-stream";
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  root = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Usage: bench_floor_host <pages folder> [saver]; FLOOR_POINTER_FIFO names the moves' pipe.
  std::string stub_text = kStub;
  if (argc > 2 && std::string(argv[2]) == "saver") stub_text = "window.__floor_saver = true;" + stub_text;
  WebKitUserScript* stub = webkit_user_script_new(stub_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, stub);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  webkit_settings_set_enable_webgl(webkit_web_view_get_settings(view), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  page_view = view;
  if (const char* fifo = std::getenv("FLOOR_POINTER_FIFO")) {
    const int fd = open(fifo, O_RDWR | O_NONBLOCK);  // read-write: never sees an end of file
    if (fd >= 0) {
      GIOChannel* channel = g_io_channel_unix_new(fd);
      g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
      g_io_add_watch(channel, G_IO_IN, on_pointer_line, nullptr);
    }
  }
  webkit_web_view_load_uri(view, "floor://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
