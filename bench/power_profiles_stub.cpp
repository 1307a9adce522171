// Plays the power-profiles daemon with the "power-saver" profile active, on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private bus of bench/lean.sh), so the program starts in
// power saver. Built and run by bench/lean.sh only.
#include <gio/gio.h>

namespace {

constexpr const char* kInterface =
    "<node><interface name='net.hadess.PowerProfiles'>"
    "<property name='ActiveProfile' type='s' access='read'/>"
    "</interface></node>";

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  return g_variant_new_string("power-saver");
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
  GDBusConnection* bus = node != nullptr ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error) : nullptr;
  if (bus == nullptr) {
    g_printerr("power profiles stub: %s\n", error != nullptr ? error->message : "no bus");
    return 1;
  }
  static const GDBusInterfaceVTable vtable{nullptr, get_property, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/net/hadess/PowerProfiles", node->interfaces[0], &vtable, nullptr,
                                        nullptr, &error) == 0) {
    g_printerr("power profiles stub: %s\n", error->message);
    return 1;
  }
  g_bus_own_name_on_connection(bus, "net.hadess.PowerProfiles", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
