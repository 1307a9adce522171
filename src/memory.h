#pragma once
// The facts the ghost keeps about its user, one per line in souvenirs.txt in the
// roaming folder. The user may edit the file by hand; it is read afresh at every turn.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace velorin::memory {

inline constexpr std::size_t kMaxMemories = 40;
inline constexpr std::size_t kMaxFactChars = 200;

// roaming folder / "souvenirs.txt".
std::filesystem::path memories_path();

// The memories in file order: every line trimmed, blank lines and comment lines ("#"
// first) left out. A missing, unreadable or non-UTF-8 file gives none.
std::vector<std::string> load_memories();

// Writes the whole file: the two header lines of the UI language, the comment lines the
// user added, then one memory per line. The file is the user's only (0600), written to
// a temporary file and renamed. The error is the system's text.
util::Status save_memories(const std::vector<std::string>& memories);

// What a turn asked for and what came of it.
struct Edits {
  std::vector<std::string> kept;  // facts stored, cut as stored, in tag order
  std::size_t removed = 0;        // memories forgotten
};

// The rules for a turn's [RETENIR:] and [OUBLIER:] tags: with a screenshot, only when
// the question asks to remember or forget; forgetting first; facts refused when they
// look like secrets; duplicates skipped; at most 40 kept (the oldest go). The file is
// read, changed and written under one lock, so the tray's "forget" and a turn never
// lose each other's change. A write that fails keeps and forgets nothing (the result
// is empty): the turn then announces nothing.
Edits edit_memories(const std::string& question, bool with_screenshot, const std::vector<std::string>& keep,
                    const std::vector<std::string>& forget);

// The tray's "forget": every memory dropped (the user's comment lines stay).
util::Status forget_all();

// The tray's "open": the file is made (header only) when it does not exist yet.
util::Status ensure_file();

// Folded words: the request words (a question with a screenshot must hold one) and the
// phrases that refuse a fact.
bool asks_to_remember(const std::string& question);
bool refused_fact(const std::string& fact);

}  // namespace velorin::memory
