#include "update/status.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "account.h"
#include "backend.h"
#include "i18n/i18n.h"
#include "log.h"
#include "paths.h"
#include "platform/clock.h"
#include "http/http_agent.h"
#include "http/url.h"
#include "util/json_strict.h"
#include "util/text.h"
#include "util/threads.h"
#include "util/utf.h"

namespace velorin::update {

void Services::default_say_with_link(const std::string& text, const std::optional<std::string>&, const std::string&) {
  log::info("avis (pas d'affichage) : " + text);
}

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

namespace {

std::mutex latest_mutex;
UpdateLinks latest;
std::atomic<bool> checking{false};
std::mutex too_old_mutex;
std::optional<std::chrono::steady_clock::time_point> last_too_old_notice;
std::atomic<bool> app_ready{false};

using json = nlohmann::json;

// Reads records given as an object or as an array of their values in field order.
class Fields {
 public:
  Fields(const json& value, std::vector<std::string> names, std::string record)
      : value_(value), names_(std::move(names)), record_(std::move(record)) {
    if (value_.is_array()) {
      if (value_.size() > names_.size())
        error_ = "invalid length " + std::to_string(value_.size()) + " for " + record_;
    } else if (!value_.is_object()) {
      error_ = "invalid type: " + std::string(value_.type_name()) + ", expected " + record_;
    }
  }
  // The first field that was not what it should be, once any was read amiss.
  util::Status checked() const {
    if (error_.empty()) return {};
    return util::fail(error_, util::ErrorKind::malformed);
  }
  const json* find(std::size_t index) const {
    if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
    const auto it = value_.find(names_[index]);
    return it == value_.end() ? nullptr : &*it;
  }
  void fail(std::size_t index, const char* expected) {
    if (error_.empty()) error_ = "invalid type at " + record_ + "." + names_[index] + ", expected " + expected;
  }
  std::string string(std::size_t index) {
    const json* v = find(index);
    if (v == nullptr) return {};
    if (!v->is_string()) {
      fail(index, "a string");
      return {};
    }
    return v->get<std::string>();
  }
  std::optional<std::string> optional_string(std::size_t index) {
    const json* v = find(index);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
      fail(index, "a string or null");
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  bool boolean(std::size_t index) {
    const json* v = find(index);
    if (v == nullptr) return false;
    if (!v->is_boolean()) {
      fail(index, "a boolean");
      return false;
    }
    return v->get<bool>();
  }

 private:
  const json& value_;
  std::vector<std::string> names_;
  std::string record_;
  std::string error_;
};

std::string text_for(const char* french, const char* english) { return i18n::pick(french, english); }

std::string too_old_text() {
  return backend::error_message(http::status_failure(426));
}

std::string plan_for_query() {
  if (!account::session_token()) return "free";
  const auto me = backend::fetch_me(account::session_token());
  if (me && me->is_object()) {
    const auto it = me->find("plan");
    if (it != me->end() && it->is_string()) return it->get<std::string>();
  }
  return "free";
}

void rebuild_tray(const Services& menu) {
  const UpdateLinks links = latest_links();
  menu.remove_menu_item("update-app");
  menu.remove_menu_item("announcement");
  bool inserted = false;
  if (links.update) {
    const auto& version = links.update->first;
    const std::string text = version.empty()
                                 ? text_for("Mettre à jour Velorin", "Update Velorin")
                                 : text_for("Mettre à jour Velorin (", "Update Velorin (") + version + ")";
    menu.set_menu_item_text("update-app", text);
    menu.insert_menu_item("update-app", 0);
    inserted = true;
  }
  if (links.announcement) menu.insert_menu_item("announcement", inserted ? 1 : 0);
}

std::filesystem::path seen_path() { return paths::roaming_dir() / "updates.json"; }

}  // namespace

util::Result<Status> parse_status(const json& value) {
  Fields status(value, {"latest", "update", "announcement"}, "Status");
  TRY(status.checked());
  Status result;
  result.latest = status.string(0);
  if (const json* u = status.find(1)) {
    Fields update(*u, {"available", "required", "notes", "url"}, "Update");
    TRY(update.checked());
    result.update.available = update.boolean(0);
    result.update.required = update.boolean(1);
    result.update.notes = update.optional_string(2);
    result.update.url = update.optional_string(3);
    TRY(update.checked());
  }
  if (const json* a = status.find(2); a != nullptr && !a->is_null()) {
    Fields ann(*a, {"id", "text", "level", "url"}, "Announcement");
    TRY(ann.checked());
    Announcement announcement;
    announcement.id = ann.string(0);
    announcement.text = ann.string(1);
    announcement.level = ann.string(2);
    announcement.url = ann.optional_string(3);
    TRY(ann.checked());
    result.announcement = std::move(announcement);
  }
  TRY(status.checked());
  return result;
}

Seen parse_seen(std::string_view text) {
  const auto parsed = util::parse_json_strict(text);
  if (!parsed) return {};
  const json& v = *parsed;
  const json* update = nullptr;
  const json* ids = nullptr;
  if (v.is_object()) {
    if (auto it = v.find("update"); it != v.end()) update = &*it;
    if (auto it = v.find("announcements"); it != v.end()) ids = &*it;
  } else if (v.is_array() && v.size() <= 2) {
    if (v.size() > 0) update = &v[0];
    if (v.size() > 1) ids = &v[1];
  } else {
    return {};
  }
  Seen seen;
  if (update != nullptr && !update->is_null()) {
    if (!update->is_string()) return {};
    seen.update = update->get<std::string>();
  }
  if (ids != nullptr) {
    if (!ids->is_array()) return {};
    for (const auto& id : *ids) {
      if (!id.is_string()) return {};
      seen.announcements.push_back(id.get<std::string>());
    }
  }
  return seen;
}

std::string seen_json(const Seen& seen) {
  // Fixed field order: "update" first, then "announcements".
  std::string text = "{\"update\":";
  text += seen.update ? json(*seen.update).dump() : "null";
  text += ",\"announcements\":";
  text += json(seen.announcements).dump();
  text += "}";
  return text;
}

Seen load_seen() {
  std::ifstream in(seen_path(), std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_seen(text);
}

void save_seen(const Seen& seen) {
  const auto path = seen_path();
  const auto saved = paths::save_private(path, seen_json(seen));
  if (!saved) log::warn("mises à jour : " + util::path_to_utf8(path) + " non enregistré : " + saved.error());
}

UpdateLinks latest_links() {
  std::lock_guard lock(latest_mutex);
  return latest;
}

std::uint64_t next_version_number(std::string_view component) {
  std::uint64_t number = 0;
  std::size_t i = 0;
  for (; i < component.size() && component[i] >= '0' && component[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(component[i] - '0');
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number;
}

std::vector<std::uint64_t> version_numbers(std::string_view version) {
  std::string text = util::trim_unicode(version);
  std::size_t start = 0;
  while (start < text.size() && (text[start] == 'v' || text[start] == 'V')) ++start;
  text = text.substr(start);
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> numbers;
  std::size_t pos = 0;
  for (;;) {
    const auto dot = text.find('.', pos);
    numbers.push_back(next_version_number(std::string_view(text).substr(pos, dot == std::string::npos ? std::string::npos : dot - pos)));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return numbers;
}

bool is_newer(std::string_view a, std::string_view b) {
  const auto x = version_numbers(a);
  const auto y = version_numbers(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const auto p = i < x.size() ? x[i] : 0;
    const auto q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

void set_app_ready() { app_ready.store(true); }

void check_status() {
  if (checking.exchange(true)) return;
  const std::string plan = plan_for_query();
  std::string failure;
  std::optional<Status> status;
  const auto base = backend::require_backend_url();
  if (!base) {
    failure = base.error();
  } else {
    auto outcome = http::http_agent().get(*base + "/app/status", {{"version", http::kVersion}, {"os", http::kOsName}, {"plan", plan}});
    if (!outcome.ok()) {
      failure = backend::error_message(outcome.failure());
    } else if (auto body = http::read_json(*outcome); !body) {
      failure = body.error();
    } else if (auto read = parse_status(*body); !read) {
      failure = read.error();
    } else {
      status = std::move(read).value();
    }
  }
  if (!status) {
    log::warn("état de l'appli indisponible : " + failure);
    checking.store(false);
    return;
  }

  // `latest` stays as received, for the log line, the tray item and the notice; only the
  // comparison reads numbers from it (a component too large to read counts as 0).
  UpdateInfo& update = status->update;
  if (update.url && !http::safe_link(*update.url)) update.url.reset();
  if (status->announcement && util::trim_unicode(status->announcement->text).empty()) status->announcement.reset();
  UpdateLinks links;
  if (update.url && (update.available || update.required)) links.update = std::make_pair(status->latest, *update.url);
  if (status->announcement && status->announcement->url && !status->announcement->url->empty() &&
      http::safe_link(*status->announcement->url))
    links.announcement = *status->announcement->url;
  {
    std::lock_guard lock(latest_mutex);
    latest = links;
  }
  const Services h = services().get();
  rebuild_tray(h);

  log::info("état de l'appli : dernière " + status->latest + ", mise à jour " +
            ((update.available || update.required) ? "disponible" : "aucune") +
            (update.required ? " (obligatoire)" : ""));

  Seen seen = load_seen();
  const std::string open_page = text_for("Ouvrir la page", "Open the page");
  if (update.required) {
    const auto now = std::chrono::steady_clock::now();
    bool show = true;
    {
      std::lock_guard lock(too_old_mutex);
      if (last_too_old_notice && now - *last_too_old_notice < kTooOldNoticeEvery) show = false;
    }
    if (show) {
      {
        std::lock_guard lock(too_old_mutex);
        last_too_old_notice = now;
      }
      h.wait_quiet_moment();
      h.say_with_link(too_old_text(), update.url, open_page);
    }
  } else if (update.available && is_newer(status->latest, http::kVersion) &&
             (!seen.update || is_newer(status->latest, *seen.update))) {
    seen.update = status->latest;
    std::string text = text_for("Une nouvelle version de Velorin est prête (", "A new version of Velorin is ready (") +
                       status->latest + ").";
    if (update.notes) {
      const auto notes = util::trim_unicode(*update.notes);
      const auto count = util::count_chars(notes);
      if (count >= 1 && count <= 160) text += " " + notes;
    }
    if (update.url) text += text_for(" Je t'ouvre la page ?", " Shall I open the page?");
    h.wait_quiet_moment();
    save_seen(seen);
    h.say_with_link(text, update.url, open_page);
  }

  if (const auto& a = status->announcement;
      a && !a->id.empty() &&
      std::find(seen.announcements.begin(), seen.announcements.end(), a->id) == seen.announcements.end()) {
    seen.announcements.push_back(a->id);
    while (seen.announcements.size() > kMaxSeenAnnouncements) seen.announcements.erase(seen.announcements.begin());
    h.wait_quiet_moment();
    save_seen(seen);
    if (a->level == "warning") h.set_mood(std::string("surprise"));
    std::optional<std::string> link;
    if (a->url && http::safe_link(*a->url)) link = a->url;
    h.say_with_link(util::trim_unicode(a->text), link, text_for("Ouvrir le lien", "Open the link"));
  }
  checking.store(false);
}

bool on_too_old() {
  if (!app_ready.load()) return false;
  if (checking.load()) return false;
  {
    std::lock_guard lock(too_old_mutex);
    if (last_too_old_notice && std::chrono::steady_clock::now() - *last_too_old_notice < kTooOldNoticeEvery)
      return false;
  }
  util::spawn("status_check", [] { check_status(); });
  return true;
}

void run_update_loop() {
  platform::precise_sleep(std::chrono::seconds(20));
  for (;;) {
    check_status();
    platform::precise_sleep(std::chrono::hours(6));
  }
}

void set_last_too_old_notice(std::optional<std::chrono::steady_clock::time_point> when) {
  std::lock_guard lock(too_old_mutex);
  last_too_old_notice = when;
}

void reset_for_tests() {
  {
    std::lock_guard lock(latest_mutex);
    latest = {};
  }
  set_last_too_old_notice(std::nullopt);
  app_ready.store(false);
  checking.store(false);
}

}  // namespace velorin::update
