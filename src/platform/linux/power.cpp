/*
 * Reads the battery saver state from the power-profiles service on the system bus, trying two
 * service names in turn. An empty result means that neither gave a usable answer, which callers
 * must keep apart from false.
 */
#include "platform/power.h"

#include <gio/gio.h>

#include <cstring>

namespace platform {
namespace {

// Asks the power-profiles daemon for its active profile; "power-saver" is the
// desktop's battery saver.
std::optional<bool> read_profile(GDBusConnection* bus, const char* name, const char* object) {
  GError* error = nullptr;
  // Blocks for up to two seconds and does not start the service merely to ask it.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", name, "ActiveProfile"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  // Unpacking the variant yields a reference of its own, released separately from the reply.
  g_variant_get(reply, "(v)", &boxed);
  std::optional<bool> result;
  if (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING))
    result = std::strcmp(g_variant_get_string(boxed, nullptr), "power-saver") == 0;
  if (boxed != nullptr) g_variant_unref(boxed);
  g_variant_unref(reply);
  return result;
}

}  // namespace

std::optional<bool> battery_saver_on() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  auto result = read_profile(bus, "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles");
  // Only a missing answer leads to the second name; a plain false from the first is final.
  if (!result) result = read_profile(bus, "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles");
  g_object_unref(bus);
  return result;
}

}  // namespace platform
