#include "machine/journal.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "machine/helpers.h"
#include "paths.h"
#include "platform/journal_file.h"
#include "util/utf.h"

namespace velorin::machine {
namespace {

using nlohmann::ordered_json;

// Writers of this process take turns; the file lock keeps other processes apart.
std::mutex& append_lock() {
  static std::mutex lock;
  return lock;
}

const char* tag_of(const Undo& undo) {
  static const char* const tags[] = {"remove_dir", "remove_file", "restore_file", "move_back", "untrash", "set_back"};
  return tags[undo.index()];
}

// Written only when known, so that lines stay as they were for records without them.
void made_json(ordered_json& out, const undo_record::Made& made) {
  if (!made.size.empty()) out["size"] = made.size;
  if (!made.digest.empty()) out["digest"] = made.digest;
}

ordered_json undo_json(const Undo& undo) {
  ordered_json out;
  out["type"] = tag_of(undo);
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, undo_record::RemoveDir>) {
          out["path"] = r.path;
          if (!r.leaf.empty()) out["leaf"] = r.leaf;
        } else if constexpr (std::is_same_v<T, undo_record::RemoveFile>) {
          out["path"] = r.path;
          made_json(out, r.made);
        } else if constexpr (std::is_same_v<T, undo_record::Untrash>) {
          out["path"] = r.path;
          if (!r.id.empty()) out["id"] = r.id;
        } else if constexpr (std::is_same_v<T, undo_record::RestoreFile>) {
          out["path"] = r.path;
          out["backup"] = r.backup;
          made_json(out, r.made);
        } else if constexpr (std::is_same_v<T, undo_record::MoveBack>) {
          out["from"] = r.from;
          out["to"] = r.to;
          if (!r.id.empty()) out["id"] = r.id;
        } else {
          out["schema"] = r.schema;
          out["key"] = r.key;
          out["value"] = r.value;
        }
      },
      undo);
  return out;
}

std::optional<std::string> string_field(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

undo_record::Made parse_made(const nlohmann::json& object) {
  return undo_record::Made{string_field(object, "size").value_or(""), string_field(object, "digest").value_or("")};
}

std::optional<Undo> parse_undo(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto type = string_field(object, "type");
  if (!type) return std::nullopt;
  const auto path = string_field(object, "path");
  if (*type == "remove_dir" && path) return undo_record::RemoveDir{*path, string_field(object, "leaf").value_or("")};
  if (*type == "remove_file" && path) return undo_record::RemoveFile{*path, parse_made(object)};
  if (*type == "untrash" && path) return undo_record::Untrash{*path, string_field(object, "id").value_or("")};
  if (*type == "restore_file") {
    const auto backup = string_field(object, "backup");
    if (path && backup) return undo_record::RestoreFile{*path, *backup, parse_made(object)};
  }
  if (*type == "move_back") {
    const auto from = string_field(object, "from");
    const auto to = string_field(object, "to");
    if (from && to) return undo_record::MoveBack{*from, *to, string_field(object, "id").value_or("")};
  }
  if (*type == "set_back") {
    const auto schema = string_field(object, "schema");
    const auto key = string_field(object, "key");
    const auto value = string_field(object, "value");
    if (schema && key && value) return undo_record::SetBack{*schema, *key, *value};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> unsigned_field(const nlohmann::json& value) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
    return std::nullopt;
  return value.get<std::uint64_t>();
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::filesystem::path journal_path() { return paths::local_dir() / "state" / "actions.jsonl"; }

Entry new_entry(std::string action, std::string approval) {
  Entry entry;
  entry.at = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms(), 0));
  entry.action = std::move(action);
  entry.approval = std::move(approval);
  return entry;
}

std::optional<std::string> entry_line(const Entry& entry) {
  ordered_json out;
  out["at"] = entry.at;
  out["action"] = entry.action;
  out["approval"] = entry.approval;
  out["result"] = entry.result;
  if (entry.undo) out["undo"] = undo_json(*entry.undo);
  if (entry.done) out["done"] = *entry.done;
  if (entry.completes) out["completes"] = *entry.completes;
  if (entry.undoing) out["undoing"] = *entry.undoing;
  try {
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a text that is not UTF-8 cannot be a JSON string
  }
}

std::optional<Entry> parse_entry(std::string_view line) {
  std::size_t start = 0;
  std::size_t end = line.size();
  while (start < end && (line[start] == ' ' || line[start] == '\t')) ++start;
  while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  if (start == end || line[start] != '{') return std::nullopt;
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(line.substr(start, end - start));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!object.is_object()) return std::nullopt;
  Entry entry;
  const auto at = object.find("at");
  if (at == object.end()) return std::nullopt;
  const auto at_value = unsigned_field(*at);
  const auto action = string_field(object, "action");
  const auto approval = string_field(object, "approval");
  const auto result = string_field(object, "result");
  if (!at_value || !action || !approval || !result) return std::nullopt;
  entry.at = *at_value;
  entry.action = *action;
  entry.approval = *approval;
  entry.result = *result;
  if (const auto undo = object.find("undo"); undo != object.end() && !undo->is_null()) {
    entry.undo = parse_undo(*undo);
    if (!entry.undo) return std::nullopt;
  }
  if (const auto done = object.find("done"); done != object.end() && !done->is_null()) {
    entry.done = unsigned_field(*done);
    if (!entry.done) return std::nullopt;
  }
  if (const auto completes = object.find("completes"); completes != object.end() && !completes->is_null()) {
    entry.completes = unsigned_field(*completes);
    if (!entry.completes) return std::nullopt;
  }
  if (const auto undoing = object.find("undoing"); undoing != object.end() && !undoing->is_null()) {
    entry.undoing = unsigned_field(*undoing);
    if (!entry.undoing) return std::nullopt;
  }
  return entry;
}

std::optional<Entry> next_journal_entry(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(pos, end - pos);
    pos = feed == std::string_view::npos ? text.size() : feed + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A stray line that is not UTF-8 costs that line only.
    if (!util::is_valid_utf8(line)) continue;
    if (auto entry = parse_entry(line)) return entry;
  }
  return std::nullopt;
}

std::vector<Entry> read_journal() {
  const std::string text = file_text(journal_path());
  std::vector<Entry> entries;
  std::size_t pos = 0;
  while (auto entry = next_journal_entry(text, pos)) entries.push_back(std::move(*entry));
  return entries;
}

util::Status journal_ready() {
  const auto file = journal_path();
  if (auto made = platform::make_private_dirs(file.parent_path()); !made) return made;
  return platform::check_appendable(file);
}

util::Status append_entry(Entry& entry) {
  const auto file = journal_path();
  if (auto made = platform::make_private_dirs(file.parent_path()); !made) return made;
  std::lock_guard<std::mutex> hold(append_lock());
  bool unwritable = false;
  auto status = platform::append_line_exclusive(file, [&](std::string_view tail) {
    std::uint64_t newest = 0;
    std::size_t pos = 0;
    // The first line of the tail may be cut; it cannot be read and is passed over.
    while (auto before = next_journal_entry(tail, pos)) newest = std::max(newest, before->at);
    if (entry.at <= newest) entry.at = newest + 1;
    const auto line = entry_line(entry);
    if (!line) {
      unwritable = true;
      return std::string();
    }
    // A last line left without its line feed (edited by hand) must not swallow this one.
    const bool cut = !tail.empty() && tail.back() != '\n';
    return (cut ? "\n" : "") + *line + "\n";
  });
  if (unwritable) return util::fail("texte non UTF-8");
  return status;
}

bool is_started(const Entry& entry) { return entry.result == kStartedResult && entry.undo.has_value(); }

std::optional<Entry> last_undoable_entry() { return last_undoable_entry(read_journal()); }

std::optional<Entry> last_undoable_entry(const std::vector<Entry>& entries) {
  std::set<std::uint64_t> done, completed;
  for (const auto& entry : entries) {
    if (entry.done) done.insert(*entry.done);
    if (entry.completes) completed.insert(*entry.completes);
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->undo || done.count(it->at)) continue;
    if (it->result == "ok" || (is_started(*it) && !completed.count(it->at))) return *it;
  }
  return std::nullopt;
}

bool undo_begun(const std::vector<Entry>& entries, std::uint64_t at) {
  std::set<std::uint64_t> closed;
  for (const auto& entry : entries)
    if (entry.completes) closed.insert(*entry.completes);
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
    return entry.undoing == at && entry.result == kStartedResult && !closed.count(entry.at);
  });
}

namespace {
thread_local WriteAhead* current_write_ahead = nullptr;
}  // namespace

WriteAhead::WriteAhead(Entry entry) : entry_(std::move(entry)), outer_(current_write_ahead) {
  current_write_ahead = this;
}

WriteAhead::~WriteAhead() { current_write_ahead = outer_; }

util::Status announce_change(const Undo& undo) {
  WriteAhead* ahead = current_write_ahead;
  if (ahead == nullptr || ahead->at_) return {};
  Entry line = ahead->entry_;
  line.result = kStartedResult;
  line.undo = undo;
  line.done.reset();
  line.completes.reset();
  if (auto appended = append_entry(line); !appended) return appended;
  ahead->at_ = line.at;
  return {};
}

void change_uncertain() {
  if (current_write_ahead != nullptr) current_write_ahead->uncertain_ = true;
}

std::mutex& undo_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace velorin::machine
