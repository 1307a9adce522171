/*
 * Reads and rewrites the text file of facts kept about the user. A change takes file_lock, splits
 * the file into memories and comment lines, alters the memories and writes everything back, so no
 * copy lives on between calls. edit_memories applies a turn's forget and keep lists, with
 * asks_to_remember and refused_fact as its gates. The public functions that write take the lock;
 * read_file and write_file leave it to their caller, since a thread cannot take a std::mutex
 * twice.
 */
#include "memory.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "i18n/i18n.h"
#include "log.h"
#include "paths.h"
#include "platform/protect.h"
#include "util/fold.h"
#include "util/text.h"
#include "util/utf.h"

namespace velorin::memory {
namespace {

// One lock for every read-modify-write of the file in this process.
std::mutex file_lock;

constexpr std::array<std::string_view, 2> kHeaderFr = {
    "# Ce dont Velorin se souvient de toi, un souvenir par ligne.",
    "# Tu peux modifier ou effacer ce que tu veux : il le relit à chaque question."};
constexpr std::array<std::string_view, 2> kHeaderEn = {
    "# What Velorin remembers about you, one memory per line.",
    "# Change or delete anything you like: it reads this again with every question."};

// These and the kSensitive entries are searched for in folded text, so a new entry must be spelled
// as fold_text would leave it or it will not match.
constexpr std::array<std::string_view, 11> kRequestWords = {"retiens", "souviens", "rappelle-toi", "n'oublie",
                                                            "memorise", "oublie", "note que", "remember",
                                                            "forget", "memorize", "note that"};
constexpr std::array<std::string_view, 7> kSensitive = {"mot de passe", "password", "code secret", "carte bancaire",
                                                        "iban", "cvv", "code pin"};

struct FileLines {
  std::vector<std::string> memories;
  std::vector<std::string> comments;  // the user's own comment lines, header lines left out
};

// Both languages are checked, so after a change of UI language the old header is replaced rather
// than kept as a user comment.
bool is_header_line(std::string_view line) {
  return std::find(kHeaderFr.begin(), kHeaderFr.end(), line) != kHeaderFr.end() ||
         std::find(kHeaderEn.begin(), kHeaderEn.end(), line) != kHeaderEn.end();
}

FileLines read_file() {
  FileLines lines;
  const auto path = memories_path();
  std::error_code ec;
  // Something else in the file's place (a folder, a device) holds no memories.
  if (!std::filesystem::is_regular_file(path, ec)) return lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  std::string text;
  // The last, short read fails but still delivers bytes, which gcount reveals: a file of 10000
  // bytes arrives as 8192, then 1808.
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (!util::is_valid_utf8(text)) return lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = util::trim_unicode(line);
    if (!trimmed.empty()) {
      if (trimmed.front() == '#') {
        if (!is_header_line(trimmed)) lines.comments.push_back(std::move(trimmed));
      } else {
        lines.memories.push_back(std::move(trimmed));
      }
    }
    // Stops after a last line without a line break; with one, the extra pass sees an empty line,
    // which is skipped.
    if (end == text.size()) break;
    pos = end + 1;
  }
  return lines;
}

// Comments are written before the memories, so one the user placed between two memories moves up
// under the header at the next write.
util::Status write_file(const std::vector<std::string>& memories, const std::vector<std::string>& comments) {
  std::string text;
  for (const auto line : i18n::is_french() ? kHeaderFr : kHeaderEn) text.append(line).push_back('\n');
  for (const auto& line : comments) text.append(line).push_back('\n');
  for (const auto& line : memories) {
    // A memory never carries a line break into the file (it would read back as two).
    std::string one = line;
    std::replace(one.begin(), one.end(), '\n', ' ');
    std::replace(one.begin(), one.end(), '\r', ' ');
    text.append(one).push_back('\n');
  }
  return platform::write_private_file(memories_path(), text);
}

bool contains_any(const std::string& folded, auto const& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

}  // namespace

std::filesystem::path memories_path() { return paths::roaming_dir() / "souvenirs.txt"; }

std::vector<std::string> load_memories() { return read_file().memories; }

util::Status save_memories(const std::vector<std::string>& memories) {
  std::lock_guard<std::mutex> guard(file_lock);
  return write_file(memories, read_file().comments);
}

bool asks_to_remember(const std::string& question) { return contains_any(util::fold_text(question), kRequestWords); }

// Digits are counted over the whole fact, not in a row, so spacing does not hide a number: "06 12
// 34 56 78" counts 10 and is refused, while a fact with 7 digits passes this test.
bool refused_fact(const std::string& fact) {
  const auto digits = std::count_if(fact.begin(), fact.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits > 7 || contains_any(util::fold_text(fact), kSensitive);
}

Edits edit_memories(const std::string& question, bool with_screenshot, const std::vector<std::string>& keep,
                    const std::vector<std::string>& forget) {
  // Without a screenshot the lists are applied whatever the question says.
  if (with_screenshot && !asks_to_remember(question)) {
    log::info("souvenir ignoré : la capture était jointe et rien n'a été demandé");
    return {};
  }
  std::lock_guard<std::mutex> guard(file_lock);
  auto file = read_file();
  auto& list = file.memories;
  Edits edits;
  for (const auto& words : forget) {
    const std::string folded = util::fold_text(util::trim_unicode(words));
    // Nothing after the colon names no memory: it forgets nothing.
    if (folded.empty()) continue;
    const auto before = list.size();
    // Matches by substring, so one entry can drop several memories: "tea" removes "likes tea" and
    // also "leads a team".
    std::erase_if(list, [&](const std::string& memory) { return util::fold_text(memory).find(folded) != std::string::npos; });
    edits.removed += before - list.size();
  }
  for (const auto& fact : keep) {
    std::string cut = util::take_chars(util::trim_unicode(fact), kMaxFactChars);
    // Cutting may leave blanks at the end; a fact that spans lines is stored on one.
    std::replace(cut.begin(), cut.end(), '\n', ' ');
    std::replace(cut.begin(), cut.end(), '\r', ' ');
    cut = util::trim_unicode(cut);
    // The check runs on the cut text, which is exactly what would be stored.
    if (cut.empty() || refused_fact(cut)) continue;
    const std::string folded = util::fold_text(cut);
    // The list already holds the facts added earlier in this loop, so a fact given twice in one
    // turn is stored once. Forgetting ran before, so a fact that was just removed can be stored
    // again.
    if (std::any_of(list.begin(), list.end(), [&](const std::string& m) { return util::fold_text(m) == folded; }))
      continue;
    list.push_back(cut);
    edits.kept.push_back(std::move(cut));
  }
  // New facts are at the end, so the front holds the oldest: with 42 entries the first 2 go. The
  // size test is needed because end() minus 40 would fall before begin() on a shorter list.
  // Entries dropped here are not counted in removed.
  if (list.size() > kMaxMemories) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxMemories));
  if (const auto saved = write_file(list, file.comments); !saved) {
    log::warn("souvenirs non enregistrés : " + saved.error());
    return {};
  }
  // Only the counts are logged, not the facts themselves.
  log::info("souvenirs : " + std::to_string(edits.kept.size()) + " ajouté(s), " + std::to_string(edits.removed) +
            " oublié(s)");
  return edits;
}

util::Status forget_all() {
  std::lock_guard<std::mutex> guard(file_lock);
  auto status = write_file({}, read_file().comments);
  if (status) log::info("souvenirs effacés depuis le menu");
  return status;
}

util::Status ensure_file() {
  std::lock_guard<std::mutex> guard(file_lock);
  std::error_code ec;
  // Anything already at that path is left as it is, so an existing file keeps its header even if
  // the UI language has changed since.
  if (std::filesystem::exists(memories_path(), ec)) return {};
  return write_file({}, {});
}

}  // namespace velorin::memory
