#pragma once
// Finding an app that an Open action names in words ("Bloc-notes", "calculatrice") among
// the apps of the desktop's menu. The list takes seconds to load, so it is loaded once
// ahead of need, kept in a process-wide cache and refreshed behind the user's back when
// it is older than five minutes.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::sys::windows {

struct StartApp {
  std::string Name;   // the display name
  std::string AppID;  // Windows: the Start menu's AppID; Linux: the desktop-file id
  std::string Executable = {};  // the program it runs, where the desktop says it (Linux)
};

// The PowerShell reply read as the list; empty when it is not an array of objects with
// string "Name" and "AppID" members.
std::vector<StartApp> parse_start_apps_reply(std::string_view reply);

// Lower case (full Unicode), '-' and '_' made blanks, à â ä → a, ç → c, è é ê ë → e,
// î ï → i, ô ö → o, ù û ü → u; nothing else changes.
std::string fold_app_name(std::string_view text);

// Whether the folded query (at least 3 bytes) is one of the blank-separated words of the
// app's folded name.
bool app_name_matches(std::string_view folded_query, const StartApp& app);

// The stem of the AppID read as a path ('\' taken as '/'): its last component without its
// last extension (a leading dot stays); empty when there is no file name.
std::string app_id_stem(std::string_view app_id);

// The app list with its cache. One process-wide instance serves the program; tests
// build their own with a loader, a clock and a thread starter of their choice.
class StartAppsCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Loader = std::function<std::vector<StartApp>()>;
  using ThreadStarter = std::function<void(std::function<void()>)>;

  StartAppsCache(Loader loader, Clock clock, ThreadStarter start_thread);

  // Loads and stores the list unless a load already runs or the list is empty.
  void refresh();
  // The app the name stands for, or nothing (platform::open_installed_app starts it by
  // its AppID). May block: up to 120 s for a running load, plus a load of its own.
  std::optional<StartApp> find(std::string_view name);
  bool refreshing() const { return refreshing_.load(); }
  // The list a lookup searches, with the same waits and loads as find.
  std::vector<StartApp> list();
  // The list already loaded, without loading or waiting; empty when there is none yet.
  std::vector<StartApp> snapshot();

 private:
  Loader loader_;
  Clock clock_;
  ThreadStarter start_thread_;
  std::mutex mutex_;
  std::optional<std::pair<std::vector<StartApp>, std::chrono::steady_clock::time_point>> cached_;
  std::atomic<bool> refreshing_{false};
};

// The desktop's list, read now (slow; stores nothing).
std::vector<StartApp> load_start_apps();

// The process-wide cache over load_start_apps.
StartAppsCache& start_apps();

// Body of the start-up load thread and of the background refresh.
void refresh_start_apps();

// start_apps().find(name).
std::optional<StartApp> find_start_app(std::string_view name);

// The best match of a folded query in a list: first by whole folded name or AppID stem
// (first in order), else by word (the shortest name, the first among equals).
std::optional<StartApp> match_start_app(std::string_view folded_query, const std::vector<StartApp>& apps);

}  // namespace velorin::sys::windows
