/*
 * Keeps a short list of conversations in memory, least recently used first, and mirrors it to a
 * JSON file. The public operations on the list take the store's lock, load the file on first use,
 * and treat the back entry as the only one that can still be live. A question normally goes
 * through current_conversation for an id and history for context, then record_exchange once the
 * answer is known. The operations that change the list rewrite the whole file before they release
 * the lock.
 */
#include "brain/conversations.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "log.h"
#include "paths.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/json_strict.h"
#include "util/text.h"
#include "util/utf.h"

namespace velorin::brain {
namespace {

using json = nlohmann::json;

struct Store {
  std::mutex mutex;
  bool loaded = false;
  // The file existed but could not be read or parsed: it is moved aside before
  // the first save instead of being written over.
  bool keep_aside = false;
  // Ordered by use: a resumed or extended entry moves to the back, and the front is dropped first
  // when there are too many.
  std::vector<Conversation> list;
};

Store& store() {
  static Store s;
  return s;
}

// Separate from the store's mutex because now_ms runs while that one is held. The order is store
// first, then clock.
std::mutex clock_mutex;
std::function<std::uint64_t()> test_clock;

// The caller holds the mutex. The loaded flag is set before reading, so a failed read is not
// retried by each operation: the list stays empty and keep_aside protects the file. A missing file
// is simply an empty list.
void load(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.list.clear();
  const auto path = conversations_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad()) {
    s.keep_aside = true;
    return;
  }
  auto parsed = parse_conversations(text);
  if (parsed) {
    s.list = std::move(parsed).value();
  } else {
    s.keep_aside = true;
  }
}

// The subtraction is unsigned: a last use later than now wraps to a huge value and counts as not
// live. An age of 299999 ms is live, 300000 is not.
bool is_live(const Conversation& c, std::uint64_t now) { return now - c.last < kLiveForMs; }

std::optional<Exchange> read_exchange(const json& value) {
  if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
  return Exchange{value[0].get<std::string>(), value[1].get<std::string>()};
}

// Accepts an object with the three keys or a three-element array in the order id, exchanges, last.
// Negative or fractional numbers are refused rather than converted, and one bad exchange rejects
// the conversation.
std::optional<Conversation> read_conversation(const json& value) {
  const json* id = nullptr;
  const json* exchanges = nullptr;
  const json* last = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("id"); it != value.end()) id = &*it;
    if (auto it = value.find("exchanges"); it != value.end()) exchanges = &*it;
    if (auto it = value.find("last"); it != value.end()) last = &*it;
  } else if (value.is_array() && value.size() == 3) {
    id = &value[0];
    exchanges = &value[1];
    last = &value[2];
  }
  if (id == nullptr || exchanges == nullptr || last == nullptr) return std::nullopt;
  if (!id->is_number_unsigned() || !last->is_number_unsigned() || !exchanges->is_array()) return std::nullopt;
  Conversation c{id->get<std::uint64_t>(), {}, last->get<std::uint64_t>()};
  for (const auto& e : *exchanges) {
    auto exchange = read_exchange(e);
    if (!exchange) return std::nullopt;
    c.exchanges.push_back(std::move(*exchange));
  }
  return c;
}

// The caller holds the mutex. If the unreadable file cannot be moved, nothing is written and
// keep_aside stays set, so the next save tries the move again; the changes remain in memory
// meanwhile.
void save_locked(Store& s) {
  const auto path = conversations_path();
  if (s.keep_aside) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      auto aside = path;
      // Appends to the file name itself, giving for example conversations.json.unreadable-5000
      // when now_ms returns 5000.
      aside += ".unreadable-" + std::to_string(now_ms());
      const auto moved = platform::replace_file(path, aside);
      if (!moved) {
        // Writing now would destroy the only copy of the user's conversations.
        log::warn("conversations illisibles non mises de côté, rien n'est écrit : " + moved.error());
        return;
      }
      log::warn("conversations illisibles gardées dans " + util::path_to_utf8(aside));
    }
    s.keep_aside = false;
  }
  save_conversations(s.list);
}

}  // namespace

std::uint64_t now_ms() {
  {
    std::lock_guard lock(clock_mutex);
    // Runs under clock_mutex, which is not recursive: a test clock must not call now_ms or
    // set_clock_for_tests.
    if (test_clock) return test_clock();
  }
  const auto micros = platform::utc_now_micros();
  return micros < 0 ? 0 : static_cast<std::uint64_t>(micros / 1000);
}

std::filesystem::path conversations_path() { return paths::local_dir() / "data" / "conversations.json"; }

// All or nothing: a single malformed entry fails the whole text, which makes load keep the file
// aside instead of dropping that entry at the next save.
util::Result<std::vector<Conversation>> parse_conversations(std::string_view text) {
  auto parsed = util::parse_json_strict(text);
  if (!parsed) return std::move(parsed).failure();
  if (!parsed->is_array()) return util::fail("expected an array of conversations");
  std::vector<Conversation> list;
  for (const auto& item : *parsed) {
    auto c = read_conversation(item);
    if (!c) return util::fail("malformed conversation");
    list.push_back(std::move(*c));
  }
  return list;
}

std::string conversations_json(const std::vector<Conversation>& list) {
  // Keys in the fixed order id, exchanges, last (not the writer's alphabetical order).
  std::string text = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& c = list[i];
    if (i > 0) text += ',';
    json exchanges = json::array();
    for (const auto& e : c.exchanges) exchanges.push_back(json::array({e.question, e.answer}));
    text += "{\"id\":" + std::to_string(c.id) + ",\"exchanges\":" + exchanges.dump() +
            ",\"last\":" + std::to_string(c.last) + "}";
  }
  return text + "]";
}

void save_conversations(const std::vector<Conversation>& list) {
  // Failures are not reported: the list stays in memory and the next save retries.
  (void)paths::save_private(conversations_path(), conversations_json(list));
}

// Most recent first, by walking the list backwards. A first question of 41 characters is cut to 40
// plus an ellipsis, while one of exactly 40 is left as it is.
std::vector<std::pair<std::uint64_t, std::string>> recent_conversations() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load(s);
  std::vector<std::pair<std::uint64_t, std::string>> items;
  for (auto it = s.list.rbegin(); it != s.list.rend(); ++it) {
    const std::string first = it->exchanges.empty() ? "…" : it->exchanges.front().question;
    std::string label = util::take_chars(first, 40);
    if (util::count_chars(first) > 40) label += "…";
    items.emplace_back(it->id, std::move(label));
  }
  return items;
}

// Moving the entry to the back with a fresh time makes it live, so the next question continues it.
// The result is empty both for an unknown id and for a conversation without exchanges.
std::optional<std::string> resume_conversation(std::uint64_t id) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load(s);
  const auto it = std::find_if(s.list.begin(), s.list.end(), [&](const auto& c) { return c.id == id; });
  if (it == s.list.end()) return std::nullopt;
  // Taken out before the erase, which invalidates the iterator.
  Conversation c = std::move(*it);
  s.list.erase(it);
  c.last = now_ms();
  std::optional<std::string> answer;
  if (!c.exchanges.empty()) answer = c.exchanges.back().answer;
  s.list.push_back(std::move(c));
  save_locked(s);
  return answer;
}

std::pair<bool, std::optional<std::uint64_t>> live_conversation() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load(s);
  if (s.list.empty() || !is_live(s.list.back(), now_ms())) return {false, std::nullopt};
  return {true, s.list.back().id};
}

// Only proposes an id and a title; nothing is stored until record_exchange is called with that id.
std::pair<std::uint64_t, std::string> current_conversation(const std::string& question) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load(s);
  const auto now = now_ms();
  std::uint64_t id = now;
  std::string title = question;
  if (!s.list.empty() && is_live(s.list.back(), now)) {
    id = s.list.back().id;
    if (!s.list.back().exchanges.empty()) title = s.list.back().exchanges.front().question;
  } else {
    // Keeps a new id unique even if the clock stood still or went back: with now at 1000 and ids
    // 1000 and 1005, it becomes 1001, then 1006.
    for (const auto& c : s.list) id = std::max(id, c.id + 1);
  }
  return {id, util::take_chars(title, 80)};
}

// Looks the id up without checking that it is live, so an answer that took longer than the live
// period still joins its own conversation. An unknown id starts a new one, which may push out the
// oldest.
void record_exchange(std::uint64_t id, const std::string& question, const std::string& answer) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load(s);
  const auto it = std::find_if(s.list.begin(), s.list.end(), [&](const auto& c) { return c.id == id; });
  if (it != s.list.end()) {
    Conversation c = std::move(*it);
    s.list.erase(it);
    s.list.push_back(std::move(c));
  } else {
    s.list.push_back(Conversation{id, {}, now_ms()});
    while (s.list.size() > kMaxConversations) s.list.erase(s.list.begin());
  }
  auto& c = s.list.back();
  // Measured before the push: with 50 exchanges the list grows to 51, then loses index 1, leaving
  // the first and the latest 49.
  const bool full = c.exchanges.size() >= kMaxExchanges;
  c.exchanges.push_back({question, answer});
  // The first exchange stays: it names the conversation and opens its history.
  if (full) c.exchanges.erase(c.exchanges.begin() + 1);
  c.last = now_ms();
  save_locked(s);
}

std::vector<Exchange> history() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  load(s);
  if (s.list.empty() || !is_live(s.list.back(), now_ms())) return {};
  const auto& all = s.list.back().exchanges;
  // Beyond 8 exchanges, the first and the last 7 are picked: out of 20, indexes 0 and 13 to 19.
  // The two parts cannot overlap, since there are at least 9.
  if (all.size() <= kHistoryLength) return all;
  std::vector<Exchange> picked{all.front()};
  picked.insert(picked.end(), all.end() - static_cast<std::ptrdiff_t>(kHistoryLength - 1), all.end());
  return picked;
}

json history_json(const std::vector<Exchange>& exchanges) {
  json array = json::array();
  for (const auto& e : exchanges) array.push_back(json::array({e.question, e.answer}));
  return array;
}

std::string take_chars(std::string_view text, std::size_t n) { return util::take_chars(text, n); }

void set_clock_for_tests(std::function<std::uint64_t()> clock) {
  std::lock_guard lock(clock_mutex);
  test_clock = std::move(clock);
}

// Forgets without saving. The next load decides keep_aside afresh from the file; the test clock is
// left in place.
void unload_for_tests() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.loaded = false;
  s.keep_aside = false;
  s.list.clear();
}

}  // namespace velorin::brain
