#include "platform/shell.h"

#include <gio/gio.h>

namespace platform {

util::Status open_with_default_handler(const std::string& target) {
  // A link stays a link; anything else is a local path, turned into a file URI so
  // that no part of it is read as an option or a command.
  char* uri = nullptr;
  if (g_str_has_prefix(target.c_str(), "http://") || g_str_has_prefix(target.c_str(), "https://")) {
    uri = g_strdup(target.c_str());
  } else {
    GFile* file = g_file_new_for_path(target.c_str());
    uri = g_file_get_uri(file);
    g_object_unref(file);
  }
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "no handler";
  const long long code = error != nullptr ? error->code : 0;
  g_clear_error(&error);
  return util::fail_call("g_app_info_launch_default_for_uri", code, std::move(message));
}

}  // namespace platform

#include <gio/gdesktopappinfo.h>

namespace platform {
namespace {

// A URI scheme leads the text: letters, then letters, digits, '+', '-' or '.', then ':'.
bool has_scheme(const std::string& target) {
  const auto colon = target.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!g_ascii_isalpha(target[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = target[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

util::Status gio_result(gboolean ok, GError* error) {
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "no handler";
  g_clear_error(&error);
  return util::fail(message);
}

}  // namespace

util::Status open_target(const std::string& target) {
  GError* error = nullptr;
  if (!target.empty() && target[0] == '/') {
    return open_with_default_handler(target);
  }
  if (target.find('/') == std::string::npos && target.find('\\') == std::string::npos && !target.empty()) {
    // A desktop entry id: the program starts the way its entry says, with no file.
    const std::string id = g_str_has_suffix(target.c_str(), ".desktop") ? target : target + ".desktop";
    if (GDesktopAppInfo* app = g_desktop_app_info_new(id.c_str())) {
      const gboolean ok = g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &error);
      g_object_unref(app);
      return gio_result(ok, error);
    }
  }
  if (has_scheme(target)) {
    const gboolean ok = g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error);
    return gio_result(ok, error);
  }
  return util::fail("no application named \"" + target + "\"");
}

util::Status show_in_file_manager(const std::string& target) {
  // Only a local file or folder can be shown; a link or an app id has no place there.
  if (target.empty() || target[0] != '/') return util::fail(std::string(kNothingToShow));
  GFile* file = g_file_new_for_path(target.c_str());
  if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_UNKNOWN) {
    g_object_unref(file);
    return util::fail(std::string(kNothingToShow));
  }
  char* uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  // The file manager's own interface shows the item selected in its folder.
  GError* error = nullptr;
  bool shown = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    const char* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_clear_error(&error);
  g_free(uri);
  if (shown) {
    if (parent != nullptr) g_object_unref(parent);
    return {};
  }
  // Without one, the folder that holds the item opens in whatever opens folders.
  if (parent == nullptr) return util::fail(std::string(kNothingToShow));
  char* folder_uri = g_file_get_uri(parent);
  g_object_unref(parent);
  const gboolean ok = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
  g_free(folder_uri);
  return gio_result(ok, error);
}

}  // namespace platform
