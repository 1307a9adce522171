#pragma once
// The action journal: one JSON line per desktop action carried out and per undo, in
// local/state/actions.jsonl. The newest reversible action not yet undone can be undone.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace velorin::machine {

namespace undo_record {
struct RemoveDir {
  std::string path;  // the topmost folder the action created
  std::string leaf;  // the folder asked for (written as "leaf"; empty in older lines)
  bool operator==(const RemoveDir&) const = default;
};
// What the program wrote at a path, to tell its own file from one put there since: the byte
// count and a digest of the bytes, both as text ("size", "digest"; empty in older lines).
struct Made {
  std::string size, digest;
  bool operator==(const Made&) const = default;
};
struct RemoveFile {
  std::string path;
  Made made = {};
  bool operator==(const RemoveFile&) const = default;
};
struct RestoreFile {
  std::string path, backup;
  Made made = {};
  bool operator==(const RestoreFile&) const = default;
};
struct MoveBack {
  std::string from, to;
  std::string id = {};  // the system's id of the entry moved ("id"; empty in older lines)
  bool operator==(const MoveBack&) const = default;
};
struct Untrash {
  std::string path;
  std::string id = {};  // the system's id of the entry trashed ("id"; empty in older lines)
  bool operator==(const Untrash&) const = default;
};
struct SetBack {
  std::string schema, key, value;
  bool operator==(const SetBack&) const = default;
};
}  // namespace undo_record

// How to reverse one action. Paths are absolute.
using Undo = std::variant<undo_record::RemoveDir, undo_record::RemoveFile, undo_record::RestoreFile,
                          undo_record::MoveBack, undo_record::Untrash, undo_record::SetBack>;

struct Entry {
  std::uint64_t at = 0;      // milliseconds since 1970; unique within the journal
  std::string action;        // what was done, for the user
  std::string approval;      // "manuel", "conversation", "auto", "manuel, suggéré par l'écran"
  std::string result = "ok";  // "ok" or the error text
  std::optional<Undo> undo;
  std::optional<std::uint64_t> done;  // on an undo's line: the at of the line it undid
  // On the line of a finished action: the at of the line written before its change.
  std::optional<std::uint64_t> completes = std::nullopt;
  // On an undo's line written before its reversal (result kStartedResult): the at it undoes.
  std::optional<std::uint64_t> undoing = std::nullopt;
  bool operator==(const Entry&) const = default;
};

// The result of a line written just before a change is made. Until a later line completes
// it, such a line stands for a change that a crash may have interrupted, and it can be undone.
inline constexpr const char* kStartedResult = "en cours";

// Whether the entry announced a change that no later line completed (see last_undoable_entry).
bool is_started(const Entry& entry);

// local data folder / "state" / "actions.jsonl". Creates nothing.
std::filesystem::path journal_path();

// An entry made now with result "ok", no undo record and nothing done.
Entry new_entry(std::string action, std::string approval);

// The entry's line: compact JSON, keys "at", "action", "approval", "result", then "undo"
// (its "type" first), "done", "completes" and "undoing" when present; no line feed. Nothing when a text is not
// valid UTF-8.
std::optional<std::string> entry_line(const Entry& entry);

// Reads one line; nothing when it is not exactly one entry object.
std::optional<Entry> parse_entry(std::string_view line);

// The next readable entry from the lines of a journal text, from position pos (moved
// past what was read); unreadable lines, invalid UTF-8 included, are passed over.
std::optional<Entry> next_journal_entry(std::string_view text, std::size_t& pos);

// Every readable entry of the journal, in file order; a missing file is empty.
std::vector<Entry> read_journal();

// Whether a line can be written to the journal now (an action whose line could not be
// written is not carried out).
util::Status journal_ready();

// Appends the entry's line in one write, under a lock held across threads and processes.
// Its at is moved past every at already at the end of the journal, so that two entries of
// the same millisecond stay apart; the entry takes the at that was written.
util::Status append_entry(Entry& entry);

// The newest entry with an undo record that no undo line names, and whose result is "ok",
// or kStartedResult with no line completing it (a change a crash may have interrupted).
std::optional<Entry> last_undoable_entry();
std::optional<Entry> last_undoable_entry(const std::vector<Entry>& entries);

// Whether an undo of the entry at `at` was begun (its line written before the reversal) and
// no later line closed it: a kill or a lost line may have left its reversal made in whole
// or in part.
bool undo_begun(const std::vector<Entry>& entries, std::uint64_t at);

// While one lives on a thread, the first change that the executor announces on that thread
// (announce_change) is written to the journal before it is made: the entry given here with
// result kStartedResult and the change's undo record. The caller's final line then names
// it in "completes". So a program killed in the middle of a change leaves a line that undoes it.
class WriteAhead {
 public:
  explicit WriteAhead(Entry entry);
  ~WriteAhead();
  WriteAhead(const WriteAhead&) = delete;
  WriteAhead& operator=(const WriteAhead&) = delete;
  // The at of the line written ahead of the change, for the final line to complete; nothing
  // when there is none, or when the change may have happened although the action failed
  // (change_uncertain): that line then stays open and keeps the undo record.
  std::optional<std::uint64_t> written_at() const {
    if (uncertain_) return std::nullopt;
    return at_;
  }

 private:
  friend util::Status announce_change(const Undo& undo);

// Called by the executor when its check after a change fails although the change may have
// been made: the line written ahead of it stays open, so that it can still be undone.
void change_uncertain();
  friend void change_uncertain();
  Entry entry_;
  std::optional<std::uint64_t> at_;
  bool uncertain_ = false;
  WriteAhead* outer_;
};

// Called by the executor just before it changes anything: writes the announcing line when
// a WriteAhead lives on this thread and has none yet. A failure means the change must not
// be made.
util::Status announce_change(const Undo& undo);

// Called by the executor when its check after a change fails although the change may have
// been made: the line written ahead of it stays open, so that it can still be undone.
void change_uncertain();

// Held by whoever is undoing, from finding the entry to writing its undo line, so that two
// undos of this process never take the same entry.
std::mutex& undo_lock();

}  // namespace velorin::machine
