// The tray on Linux: a StatusNotifierItem (Ayatana AppIndicator) with a GTK menu,
// exported to the panel over D-Bus. Desktops without such a host get the library's own
// fallback to the older system-tray protocol, or no icon at all (a warning, not a failure).
#include "platform/tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <mutex>

#include "platform/app.h"
#include "platform/linux/tray_icon.h"

namespace platform::tray {
namespace {

struct Node {
  Kind kind = Kind::Plain;
  std::string id;
  GtkWidget* widget = nullptr;  // the menu itself for Kind::Menu, else the menu item
  GtkWidget* shell = nullptr;   // the menu that holds the children (Menu and Submenu)
  gulong activate = 0;          // the click signal of plain and check items
};

class LinuxTray;

struct ClickData {
  LinuxTray* tray;
  Handle handle;
};

// Runs f on the main thread and waits for it; gives the fallback when no loop runs.
template <class T, class F>
T on_main(F f, T fallback) {
  std::optional<T> result;
  platform::app::run_on_main([&] { result = f(); }, true);
  return result ? std::move(*result) : std::move(fallback);
}

util::Error no_loop() { return util::fail("the application is not running"); }
util::Error no_such_item() { return util::fail("no such item", util::ErrorKind::not_found); }

class LinuxTray final : public Facility {
 public:
  Made create(const NewItem& item) override {
    return on_main([&] { return create_now(item); }, Made(no_loop()));
  }

  util::Result<void> append(Handle menu, Handle child) override {
    return on_main([&] { return insert_now(menu, child, std::nullopt); }, util::Result<void>(no_loop()));
  }

  util::Result<void> insert(Handle menu, Handle child, std::size_t position) override {
    return on_main([&] { return insert_now(menu, child, position); }, util::Result<void>(no_loop()));
  }

  util::Result<void> remove(Handle menu, Handle child) override {
    return on_main(
        [&]() -> util::Result<void> {
          Node* parent = find(menu);
          Node* item = find(child);
          if (parent == nullptr || parent->shell == nullptr || item == nullptr) return no_such_item();
          if (gtk_widget_get_parent(item->widget) == parent->shell)
            gtk_container_remove(GTK_CONTAINER(parent->shell), item->widget);
          return {};
        },
        util::Result<void>(no_loop()));
  }

  std::optional<std::vector<Handle>> children(Handle menu) override {
    return on_main(
        [&]() -> std::optional<std::vector<Handle>> {
          Node* parent = find(menu);
          if (parent == nullptr || parent->shell == nullptr) return std::nullopt;
          std::vector<Handle> handles;
          GList* list = gtk_container_get_children(GTK_CONTAINER(parent->shell));
          for (GList* at = list; at != nullptr; at = at->next) {
            const auto it = by_widget_.find(static_cast<GtkWidget*>(at->data));
            if (it != by_widget_.end()) handles.push_back(it->second);
          }
          g_list_free(list);
          return handles;
        },
        std::optional<std::vector<Handle>>());
  }

  util::Result<void> destroy(Handle handle) override {
    return on_main(
        [&]() -> util::Result<void> {
          const auto it = nodes_.find(handle);
          if (it == nodes_.end()) return no_such_item();
          GtkWidget* widget = it->second.widget;
          if (GtkWidget* parent = gtk_widget_get_parent(widget); parent != nullptr && GTK_IS_CONTAINER(parent))
            gtk_container_remove(GTK_CONTAINER(parent), widget);
          by_widget_.erase(widget);
          nodes_.erase(it);
          gtk_widget_destroy(widget);
          g_object_unref(widget);
          return {};
        },
        util::Result<void>(no_loop()));
  }

  util::Result<void> set_text(Handle handle, const std::string& text) override {
    return on_main(
        [&]() -> util::Result<void> {
          Node* node = find(handle);
          if (node == nullptr || !GTK_IS_MENU_ITEM(node->widget) || node->kind == Kind::Separator)
            return no_such_item();
          gtk_menu_item_set_label(GTK_MENU_ITEM(node->widget), text.c_str());
          return {};
        },
        util::Result<void>(no_loop()));
  }

  std::optional<bool> checked(Handle handle) override {
    return on_main(
        [&]() -> std::optional<bool> {
          Node* node = find(handle);
          if (node == nullptr || node->kind != Kind::Check) return std::nullopt;
          return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(node->widget)) != FALSE;
        },
        std::optional<bool>());
  }

  util::Result<void> set_checked(Handle handle, bool value) override {
    return on_main(
        [&]() -> util::Result<void> {
          Node* node = find(handle);
          if (node == nullptr || node->kind != Kind::Check) return util::fail("not a check item", util::ErrorKind::not_found);
          // Setting the mark activates the item in GTK: keep that away from the click handler.
          g_signal_handler_block(node->widget, node->activate);
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(node->widget), value ? TRUE : FALSE);
          g_signal_handler_unblock(node->widget, node->activate);
          return {};
        },
        util::Result<void>(no_loop()));
  }

  util::Result<IconPlace> show_icon(Handle menu, const std::string& tooltip, ClickHandler on_click) override {
    return on_main(
        [&]() -> util::Result<IconPlace> {
          Node* node = find(menu);
          if (node == nullptr || node->kind != Kind::Menu) return util::fail("the icon needs a menu", util::ErrorKind::not_found);
          on_click_ = std::move(on_click);
          const std::string icon = linux_tray::icon_file();
          if (icon.empty()) return util::fail("bundle icons are configured", util::ErrorKind::not_found);
          const std::optional<std::string> no_host = host_missing();
          indicator_ = app_indicator_new("velorin", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
          if (indicator_ == nullptr) return util::fail_call("app_indicator_new", 0, "the tray icon could not be created");
          // StatusNotifierItem hosts show the title where other systems show a tooltip.
          app_indicator_set_title(indicator_, tooltip.c_str());
          app_indicator_set_menu(indicator_, GTK_MENU(node->widget));
          app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
          if (no_host) return IconPlace{.in_tray = false, .why_not = *no_host};
          return IconPlace{};
        },
        util::Result<IconPlace>(no_loop()));
  }

  util::Result<void> pop_up_menu() override {
    return on_main(
        [&]() -> util::Result<void> {
          if (indicator_ == nullptr) return util::fail("the icon is not shown", util::ErrorKind::not_found);
          GtkMenu* menu = app_indicator_get_menu(indicator_);
          if (menu == nullptr) return util::fail("the icon has no menu", util::ErrorKind::not_found);
          start_pop_up(menu);
          return {};
        },
        util::Result<void>(no_loop()));
  }

  void remove_icon() override {
    platform::app::run_on_main(
        [this] {
          if (indicator_ != nullptr) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        },
        true);
  }

  // What the panel does on a click, on the main thread.
  bool activate(Handle handle) {
    Node* node = find(handle);
    if (node == nullptr || !GTK_IS_MENU_ITEM(node->widget)) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(node->widget));
    return true;
  }

  // A click: GTK has already flipped a check item's mark; the handler runs once the
  // menu's own activation is over.
  void clicked(Handle handle) {
    Node* node = find(handle);
    if (node == nullptr || !on_click_) return;
    platform::app::run_on_main([handler = on_click_, id = node->id] { handler(id); });
  }

 private:
  Node* find(Handle handle) {
    const auto it = nodes_.find(handle);
    return it == nodes_.end() ? nullptr : &it->second;
  }

  // A menu pops up only once it holds the pointer and the keyboard; while the program is
  // still starting (its pages loading) the grab may be refused, and is tried again. A menu
  // that closes in its first moments with nothing of the user's behind it (its grab taken
  // away, no click, no key) is put back up the same way.
  struct PopUp {
    GtkMenu* menu;
    int tries_left = kPopUpTries;
    gint64 shown_at = 0;  // monotonic time the menu first came up, 0 before
    gulong deactivate = 0;
    guint retry = 0;
  };
  static constexpr int kPopUpTries = 50;                  // every 100 ms: five seconds
  static constexpr gint64 kSettleMicros = 2 * 1000 * 1000;  // how long a lone close is undone

  // The menu widget itself stays "visible" once shown: its popup window says whether it is up.
  static bool popped_up(GtkMenu* menu) {
    return gtk_widget_get_mapped(gtk_widget_get_toplevel(GTK_WIDGET(menu))) != FALSE;
  }

  static void start_pop_up(GtkMenu* menu) {
    auto* pop = new PopUp{GTK_MENU(g_object_ref(menu))};
    pop->deactivate = g_signal_connect(menu, "deactivate", G_CALLBACK(on_pop_up_closed), pop);
    if (!try_pop_up(pop)) pop->retry = g_timeout_add(100, retry_pop_up, pop);
  }

  static void end_pop_up(PopUp* pop) {
    if (pop->retry != 0) g_source_remove(pop->retry);
    g_signal_handler_disconnect(pop->menu, pop->deactivate);
    g_object_unref(pop->menu);
    delete pop;
  }

  // One attempt; true once the menu is up or no attempt is left (the watch goes on).
  static bool try_pop_up(PopUp* pop) {
    if (!popped_up(pop->menu)) {
      // At the pointer, as the panel would show it. No event of ours started it, and
      // the newer popup calls need one to find the pointer; this one asks the display.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_menu_popup(pop->menu, nullptr, nullptr, nullptr, nullptr, 0, GDK_CURRENT_TIME);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (popped_up(pop->menu)) {
      if (pop->shown_at == 0) pop->shown_at = g_get_monotonic_time();
      return true;
    }
    return --pop->tries_left <= 0;
  }

  static gboolean retry_pop_up(gpointer data) {
    auto* pop = static_cast<PopUp*>(data);
    if (!try_pop_up(pop)) return G_SOURCE_CONTINUE;
    pop->retry = 0;
    // Given up: nothing more to watch for.
    if (!popped_up(pop->menu)) end_pop_up(pop);
    return G_SOURCE_REMOVE;
  }

  // Whether the event being handled is the user's own: a click, a key or a touch.
  static bool by_the_user(const GdkEvent* event) {
    if (event == nullptr) return false;
    switch (event->type) {
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_3BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE:
      case GDK_TOUCH_BEGIN:
      case GDK_TOUCH_END:
        return true;
      default:
        return false;
    }
  }

  static void on_pop_up_closed(GtkMenuShell*, gpointer data) {
    auto* pop = static_cast<PopUp*>(data);
    GdkEvent* event = gtk_get_current_event();
    const bool user = by_the_user(event);
    if (event != nullptr) gdk_event_free(event);
    const bool settling = pop->shown_at != 0 && g_get_monotonic_time() - pop->shown_at < kSettleMicros;
    if (user || !settling || pop->tries_left <= 0) {
      // A choice, a dismissal, or a close long after it came up: the request is over. A
      // handler may be disconnected while it runs, and the menu keeps its own references.
      end_pop_up(pop);
      return;
    }
    if (pop->retry == 0) pop->retry = g_timeout_add(100, retry_pop_up, pop);
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* click = static_cast<ClickData*>(data);
    click->tray->clicked(click->handle);
  }

  Made create_now(const NewItem& item) {
    Node node;
    node.kind = item.kind;
    node.id = item.id;
    switch (item.kind) {
      case Kind::Menu:
        node.widget = gtk_menu_new();
        node.shell = node.widget;
        break;
      case Kind::Submenu:
        node.widget = gtk_menu_item_new_with_label(item.text.c_str());
        node.shell = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(node.widget), node.shell);
        break;
      case Kind::Plain:
        node.widget = gtk_menu_item_new_with_label(item.text.c_str());
        break;
      case Kind::Check:
        node.widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(node.widget), item.checked ? TRUE : FALSE);
        break;
      case Kind::Separator:
        node.widget = gtk_separator_menu_item_new();
        break;
    }
    if (node.widget == nullptr) return util::fail("GTK could not create the menu item");
    g_object_ref_sink(node.widget);  // the item outlives its removal from a menu
    gtk_widget_set_sensitive(node.widget, item.enabled ? TRUE : FALSE);
    gtk_widget_show(node.widget);
    const Handle handle = next_++;
    if (item.kind == Kind::Plain || item.kind == Kind::Check) {
      node.activate = g_signal_connect_data(
          node.widget, "activate", G_CALLBACK(on_activate), new ClickData{this, handle},
          [](gpointer data, GClosure*) { delete static_cast<ClickData*>(data); }, GConnectFlags(0));
    }
    by_widget_[node.widget] = handle;
    nodes_.emplace(handle, std::move(node));
    return handle;
  }

  util::Result<void> insert_now(Handle menu, Handle child, std::optional<std::size_t> position) {
    Node* parent = find(menu);
    Node* item = find(child);
    if (parent == nullptr || parent->shell == nullptr) return util::fail("not a menu", util::ErrorKind::not_found);
    if (item == nullptr || item->kind == Kind::Menu) return no_such_item();
    if (GtkWidget* old = gtk_widget_get_parent(item->widget); old != nullptr && GTK_IS_CONTAINER(old))
      gtk_container_remove(GTK_CONTAINER(old), item->widget);
    if (!position) {
      gtk_menu_shell_append(GTK_MENU_SHELL(parent->shell), item->widget);
      return {};
    }
    GList* list = gtk_container_get_children(GTK_CONTAINER(parent->shell));
    const std::size_t count = g_list_length(list);
    g_list_free(list);
    const std::size_t at = std::min(*position, count);
    gtk_menu_shell_insert(GTK_MENU_SHELL(parent->shell), item->widget, static_cast<gint>(at));
    return {};
  }

  // Why the icon may not show: no StatusNotifier host on the session bus and no
  // system-tray manager on the X screen.
  static std::optional<std::string> host_missing() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    bool watcher = false;
    std::string bus_problem;
    if (bus == nullptr) {
      bus_problem = std::string("pas de bus de session (") + (error ? error->message : "?") + ")";
      if (error) g_error_free(error);
    } else {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
          nullptr, nullptr);
      if (reply != nullptr) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        watcher = owned != FALSE;
        g_variant_unref(reply);
      }
      g_object_unref(bus);
      if (!watcher) bus_problem = "pas de StatusNotifierWatcher sur le bus de session";
    }
    if (watcher) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
      Display* x = gdk_x11_display_get_xdisplay(display);
      const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
      if (XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None) return std::nullopt;
    }
    return bus_problem + ", ni zone de notification X11";
  }

  std::map<Handle, Node> nodes_;
  std::map<GtkWidget*, Handle> by_widget_;
  Handle next_ = 1;
  ClickHandler on_click_;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace

std::shared_ptr<Facility> native() {
  static const auto facility = std::shared_ptr<Facility>(new LinuxTray(), [](Facility*) {});  // lives with the process
  return facility;
}

namespace linux_tray {

bool activate_for_tests(Facility& facility, Handle handle) {
  auto* tray = dynamic_cast<LinuxTray*>(&facility);
  return tray != nullptr && tray->activate(handle);
}

}  // namespace linux_tray

}  // namespace platform::tray
