/*
 * Finds the installed app that a name stands for, in a list that is slow to load. A lookup trims
 * and folds the name, takes the list from the cache and prefers a whole-name match to a word
 * match. The cache keeps the last non-empty list with its load time under a mutex, which is never
 * held while the loader runs, and an atomic flag keeps refreshes from overlapping.
 */
#include "sys/windows/apps.h"

#include <algorithm>

#include <system_error>
#include <thread>

#include "platform/installed_apps.h"
#include "util/start_apps_reply.h"
#include "util/text.h"
#include "util/threads.h"
#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::sys::windows {

std::vector<StartApp> parse_start_apps_reply(std::string_view reply) {
  std::vector<StartApp> apps;
  if (auto parsed = util::parse_start_apps_reply(reply)) {
    for (auto& [name, id] : *parsed) apps.push_back({std::move(name), std::move(id)});
  }
  return apps;
}

std::string fold_app_name(std::string_view text) {
  // Dashes and underscores count as blanks in application names.
  std::string spaced(text);
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  return util::fold_for_compare(spaced);
}

bool app_name_matches(std::string_view folded_query, const StartApp& app) {
  if (folded_query.size() < 3) return false;
  const std::string name = fold_app_name(app.Name);
  std::size_t start = 0;
  // Reaching name.size() is allowed and gives an empty piece, which cannot equal a query of 3
  // bytes or more. A query with a blank in it never matches here, as the pieces have none.
  while (start <= name.size()) {
    const auto end = std::min(name.find(' ', start), name.size());
    if (std::string_view(name).substr(start, end - start) == folded_query) return true;
    start = end + 1;
  }
  return false;
}

std::string app_id_stem(std::string_view app_id) {
  std::string text(app_id);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // The last component, as a path library would name it: none after a trailing "..".
  const auto slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  // Only the last extension goes: "Tools\Editor.v2.exe" gives "Editor.v2".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<StartApp> match_start_app(std::string_view folded_query, const std::vector<StartApp>& apps) {
  // The whole list is searched for an exact match first, so "Word" wins for "word" even when "Word
  // Viewer" stands earlier.
  for (const auto& app : apps) {
    if (fold_app_name(app.Name) == folded_query || fold_app_name(app_id_stem(app.AppID)) == folded_query) {
      return app;
    }
  }
  const StartApp* best = nullptr;
  for (const auto& app : apps) {
    if (app_name_matches(folded_query, app) && (best == nullptr || app.Name.size() < best->Name.size())) {
      best = &app;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

StartAppsCache::StartAppsCache(Loader loader, Clock clock, ThreadStarter start_thread)
    : loader_(std::move(loader)), clock_(std::move(clock)), start_thread_(std::move(start_thread)) {}

void StartAppsCache::refresh() {
  // A second caller returns at once, without waiting for the running load or its result.
  if (refreshing_.exchange(true)) return;
  auto list = loader_();
  // An empty result is dropped, so a failed load does not wipe a good list.
  if (!list.empty()) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    cached_.emplace(std::move(list), now);
  }
  // Cleared after the list is stored, so a caller waiting in list() finds the new list once it
  // sees the flag down.
  refreshing_.store(false);
}

std::vector<StartApp> StartAppsCache::snapshot() {
  std::lock_guard lock(mutex_);
  return cached_ ? cached_->first : std::vector<StartApp>();
}

std::optional<StartApp> StartAppsCache::find(std::string_view name) {
  const std::string query = fold_app_name(util::trim_unicode(name));
  return match_start_app(query, this->list());
}

std::vector<StartApp> StartAppsCache::list() {
  std::vector<StartApp> list;
  bool have = false;
  bool stale = false;
  {
    std::lock_guard lock(mutex_);
    if (cached_) {
      have = true;
      list = cached_->first;
      stale = clock_() - cached_->second > std::chrono::seconds(300);
    }
  }
  // Runs after the lock is released: refresh() takes the same mutex, even if the starter runs the
  // body on this thread. The body holds a bare this, so the cache must outlive it.
  if (stale && start_thread_) {
    // The old list answers while a new one loads; when no thread can start, the old list simply stays.
    start_thread_([this] { refresh(); });
  }
  if (!have) {
    // With nothing cached, waiting for a running load is better than starting a second one. The
    // deadline uses the real clock, not clock_.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (refreshing_.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    bool empty;
    {
      std::lock_guard lock(mutex_);
      empty = !cached_;
    }
    if (empty) refresh();
    {
      std::lock_guard lock(mutex_);
      if (cached_) {
        list = cached_->first;
        have = true;
      }
    }
    // Reached when the other load is still running after the wait, or when refresh() found
    // nothing; this result is returned but not cached.
    if (!have) list = loader_();
  }
  return list;
}

std::vector<StartApp> load_start_apps() {
  std::vector<StartApp> apps;
  for (auto& app : platform::list_installed_apps())
    apps.push_back({std::move(app.name), std::move(app.id), std::move(app.executable)});
  return apps;
}

StartAppsCache& start_apps() {
  static StartAppsCache cache(
      load_start_apps, [] { return std::chrono::steady_clock::now(); },
      [](std::function<void()> body) { util::spawn("start_apps_refresh", std::move(body)); });
  return cache;
}

void refresh_start_apps() { start_apps().refresh(); }

std::optional<StartApp> find_start_app(std::string_view name) { return start_apps().find(name); }

}  // namespace velorin::sys::windows
