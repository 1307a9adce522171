#include "platform/shell.h"

#include <gio/gio.h>

namespace platform {

std::optional<std::string> open_with_default_handler(const std::string& target) {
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
  if (ok) return std::nullopt;
  std::string message = error != nullptr ? error->message : "no handler";
  g_clear_error(&error);
  return message;
}

}  // namespace platform
