#include "platform/installed_apps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/env.h"
#include "util/utf.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// The XDG data folders, most important first: the user's own, then the system's.
std::vector<fs::path> data_dirs() {
  std::vector<fs::path> dirs;
  const auto data_home = env_var("XDG_DATA_HOME");
  if (data_home && !data_home->empty() && util::path_from_utf8(*data_home).is_absolute()) {
    dirs.push_back(util::path_from_utf8(*data_home));
  } else if (const auto home = env_var("HOME"); home && !home->empty()) {
    dirs.push_back(util::path_from_utf8(*home) / ".local" / "share");
  }
  std::string list = env_var("XDG_DATA_DIRS").value_or("");
  if (list.empty()) list = "/usr/local/share/:/usr/share/";
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find(':', start), list.size());
    const auto item = util::path_from_utf8(list.substr(start, end - start));
    if (item.is_absolute()) dirs.push_back(item);
    start = end + 1;
  }
  return dirs;
}

// The desktop entries below one applications folder, with their desktop-file ids
// (the path below the folder with '/' turned into '-'), sorted by id.
std::vector<std::pair<std::string, fs::path>> entries_of(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".desktop" || !it->is_regular_file(ec)) continue;
    std::string id = util::path_to_utf8(it->path().lexically_relative(folder));
    std::replace(id.begin(), id.end(), '/', '-');
    found.emplace_back(std::move(id), it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The file name of the program an entry runs, unless that program only starts others.
std::string own_executable(GDesktopAppInfo* info) {
  const char* executable = g_app_info_get_executable(G_APP_INFO(info));
  if (executable == nullptr) return {};
  const std::string name = util::path_to_utf8(util::path_from_utf8(executable).filename());
  for (const char* launcher : {"env", "flatpak", "snap", "sh", "bash", "dash", "gtk-launch", "xdg-open", "exo-open",
                               "gio", "kioclient", "kioclient5", "python", "python3", "java", "mono", "wine"}) {
    if (name == launcher) return {};
  }
  return name;
}

}  // namespace

std::vector<InstalledApp> list_installed_apps() {
  std::vector<InstalledApp> apps;
  std::set<std::string> seen;  // an entry of an earlier folder hides the same id later, hidden or not
  for (const auto& dir : data_dirs()) {
    for (const auto& [id, file] : entries_of(dir / "applications")) {
      if (!seen.insert(id).second) continue;
      GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(util::path_to_utf8(file).c_str());
      if (info == nullptr) continue;  // not an application, or its TryExec is missing
      if (!g_desktop_app_info_get_is_hidden(info) && !g_desktop_app_info_get_nodisplay(info)) {
        const char* name = g_app_info_get_name(G_APP_INFO(info));
        if (name != nullptr && *name != '\0') apps.push_back({name, id, own_executable(info)});
      }
      g_object_unref(info);
    }
  }
  return apps;
}

bool app_has_action(const std::string& id, const std::string& action) {
  // The first entry of that id wins, as in the list: a hidden one hides the rest.
  for (const auto& dir : data_dirs()) {
    for (const auto& [entry_id, file] : entries_of(dir / "applications")) {
      if (entry_id != id) continue;
      GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(util::path_to_utf8(file).c_str());
      if (info == nullptr) return false;
      bool found = false;
      if (!g_desktop_app_info_get_is_hidden(info) && !g_desktop_app_info_get_nodisplay(info)) {
        const gchar* const* actions = g_desktop_app_info_list_actions(info);
        for (std::size_t i = 0; actions != nullptr && actions[i] != nullptr; ++i) found = found || action == actions[i];
      }
      g_object_unref(info);
      return found;
    }
  }
  return false;
}

util::Status open_installed_app(const std::string& id) {
  // The entry the list named, found by the same rules (the folders as they are now);
  // GLib's own index, read once per process, is only the fallback.
  GDesktopAppInfo* app = nullptr;
  for (const auto& dir : data_dirs()) {
    for (const auto& [entry_id, file] : entries_of(dir / "applications")) {
      if (entry_id == id) {
        app = g_desktop_app_info_new_from_filename(util::path_to_utf8(file).c_str());
        break;
      }
    }
    if (app != nullptr) break;
  }
  if (app == nullptr) app = g_desktop_app_info_new(id.c_str());
  if (app == nullptr) return util::fail("no desktop entry \"" + id + "\"");
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &error);
  g_object_unref(app);
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "launch failed";
  g_clear_error(&error);
  return util::fail(message);
}

}  // namespace platform
