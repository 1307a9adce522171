#include "machine/executor.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "i18n/i18n.h"
#include "log.h"
#include "machine/helpers.h"
#include "machine/open.h"
#include "paths.h"
#include "sys/windows/apps.h"
#include "sys/windows/paths.h"
#include "sys/windows/settings.h"
#include "platform/file_moves.h"
#include "platform/files_beneath.h"
#include "platform/journal_file.h"
#include "platform/links.h"
#include "platform/protect.h"
#include "util/utf.h"

namespace velorin::machine {
namespace {

namespace fs = std::filesystem;
namespace da = agent::desk_action;

std::string pick(const char* french, const char* english) { return i18n::pick(french, english); }

std::string with_value(const char* french, const char* english, const std::string& value) {
  std::string text = pick(french, english);
  if (const auto slot = text.find("{}"); slot != std::string::npos) text.replace(slot, 2, value);
  return text;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool exists_followed(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// What the program declines to do by its own rule.
util::Error refused(std::string text) { return util::fail(std::move(text), util::ErrorKind::refused); }

util::Error not_there(const std::string& shown) {
  return util::fail(with_value("{} n'existe pas", "{} doesn't exist", shown), util::ErrorKind::not_found);
}

std::string link_text() {
  return pick("c'est un lien vers un autre endroit : je n'écris pas dedans",
              "it's a link to somewhere else: I won't write into it");
}

std::string not_plain_text() {
  return pick("ce n'est ni un fichier ordinaire ni un dossier : je n'y touche pas",
              "it's neither a regular file nor a folder: I won't touch it");
}

std::string folder_across_text() {
  return pick("déplacer un dossier vers un autre disque n'est pas encore possible",
              "moving a folder to another drive isn't possible yet");
}

// The error with another text in front of the user: its kind, call and code stay, so that
// whoever shows or journals it can still tell a full disk from a missing file.
util::Error worded(util::Error error, std::string text) {
  error.text = std::move(text);
  return error;
}

// The sentence for a refusal of the file layer, or nothing when the error is the system's.
// Only a refusal is looked up: the file layer names which one in its text.
std::optional<std::string> refusal_text(const util::Error& failure) {
  if (failure.kind != util::ErrorKind::refused) return std::nullopt;
  const std::string& error = failure.text;
  if (error == platform::kEntryIsLink) return link_text();
  if (error == platform::kLinkOnTheWay)
    return pick("un dossier du chemin est un lien : je ne passe pas par là",
                "a folder on the way is a link: I won't go through it");
  if (error == platform::kNotPlain) return not_plain_text();
  if (error == platform::kNotBeneath)
    return pick("ce chemin n'est pas dans ton dossier personnel : je n'y touche pas",
                "this path isn't in your home folder: I won't touch it");
  if (error == platform::kFolderToOtherDrive) return folder_across_text();
  return std::nullopt;
}

// A refusal in the user's words, or the system's text after the given prefix.
util::Error file_error(util::Error error, const char* french_prefix = "", const char* english_prefix = "") {
  std::string text = refusal_text(error).value_or(pick(french_prefix, english_prefix) + error.text);
  return worded(std::move(error), std::move(text));
}

// The journal could not take a line (often a full disk, which the kind keeps).
util::Error journal_error(util::Error error) {
  std::string text = pick("je ne peux pas écrire le journal des actions", "I can't write the action journal");
  return worded(std::move(error), std::move(text));
}

// What is at a path of an action, seen from the home folder without following links.
util::Result<platform::EntryKind> kind_of(const fs::path& path, const char* french_prefix = "",
                                          const char* english_prefix = "") {
  auto kind = platform::entry_kind_beneath(home_dir(), path);
  if (!kind) return file_error(std::move(kind).failure(), french_prefix, english_prefix);
  return kind;
}

// The check after a change failed, yet the change may have been made: the line written ahead
// of it stays open and keeps its undo record.
util::Error uncertain(util::Error error) {
  change_uncertain();
  return error;
}
util::Error uncertain(std::string text) { return uncertain(util::fail(std::move(text))); }

// What identifies the bytes the program writes: their count and a 64-bit FNV-1a digest. Both
// are known before the write, so the line written ahead of it already holds them.
undo_record::Made made_of(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  static const char* const digits = "0123456789abcdef";
  std::string digest(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) digest[static_cast<std::size_t>(i)] = digits[hash & 15];
  return undo_record::Made{std::to_string(bytes.size()), "fnv1a64:" + digest};
}

std::string file_bytes(const fs::path& file, bool& ok) {
  std::ifstream in(file, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = !in.bad();
  return bytes;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool is_absolute_target(const std::string& target) {
  if (!target.empty() && (target[0] == '/' || target[0] == '\\')) return true;
  return target.size() >= 3 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':' &&
         (target[2] == '\\' || target[2] == '/');
}

Outcome open_action(const da::Open& action, const DeskCallbacks& desk, const SystemRules& rules) {
  const std::string& target = action.target;
  std::string text;
  if (starts_with(target, "https://") || starts_with(target, "http://") || starts_with(target, "mailto:") ||
      starts_with(target, "ms-settings:")) {
    text = target;
  } else if (starts_with(target, "~") || is_absolute_target(target)) {
    fs::path path;
    if (target[0] == '~') {
      std::string rest = target.substr(1);
      while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
      path = home_dir() / util::path_from_utf8(rest);
    } else {
      path = util::path_from_utf8(target);
    }
    if (!exists_followed(path)) return not_there(target);
    text = util::path_to_utf8(path);
  } else {
    // Any other target names an installed application.
    const auto found = rules.find_app(target);
    if (!found) return util::fail(app_not_found_error(target), util::ErrorKind::not_found);
    // Started by its id; when that fails, explorer is handed the app's shell target.
    auto opened = open_then_explorer([&](const std::string&) { return desk.open_app(*found); },
                                     "shell:AppsFolder\\" + *found);
    if (!opened) return std::move(opened).failure();
    return std::optional<Undo>{};
  }
  // When the desk's opener fails, explorer (Linux: the file manager) gets the same text.
  if (auto opened = open_then_explorer(desk.open, text); !opened) return std::move(opened).failure();
  return std::optional<Undo>{};
}

Outcome folder_action(const da::Folder& action, const SystemRules& rules) {
  auto path = rules.guard_write_path(action.path);
  if (!path) return std::move(path).failure();
  // A folder that was already there is left out of the undo: undoing must never remove it.
  auto before = kind_of(*path);
  if (!before) return std::move(before).failure();
  const bool existed = *before == platform::EntryKind::folder;
  fs::path top = *path;
  for (;;) {
    const fs::path parent = top.parent_path();
    if (parent.empty() || parent == top || exists_followed(parent)) break;
    top = parent;
  }
  const Undo undo = undo_record::RemoveDir{util::path_to_utf8(top), util::path_to_utf8(*path)};
  if (!existed)
    if (auto announced = announce_change(undo); !announced) return journal_error(std::move(announced).failure());
  if (auto made = platform::make_folders_beneath(home_dir(), *path); !made)
    return file_error(std::move(made).failure());
  auto after = rules.checked_kind(*path);
  if (!after || *after != platform::EntryKind::folder)
    return uncertain(check_failed("le dossier n'apparaît pas", "the folder isn't there"));
  if (existed) return std::optional<Undo>{};
  return std::optional<Undo>{undo};
}

// A backup name of the undo folder no earlier backup holds: "{ms}-{name}", then
// "{ms}-2-{name}" and so on. The file itself is made later, exclusively.
util::Result<fs::path> backup_name(const fs::path& file) {
  const fs::path folder = undo_dir();
  if (auto made = platform::make_private_dirs(folder); !made) return std::move(made).failure();
  const std::string name = util::path_to_utf8(file.filename());
  const std::string stamp = std::to_string(now_ms());
  for (int n = 1; n < 1000; ++n) {
    const std::string backup_name = n == 1 ? stamp + "-" + name : stamp + "-" + std::to_string(n) + "-" + name;
    const fs::path backup = folder / util::path_from_utf8(backup_name);
    if (!exists_no_follow(backup)) return backup;
  }
  return util::fail(copy_failed_error("?"));
}

// Every step reaches the file from the home folder without following links, at the
// moment of the step, and opens nothing but plain files.
Outcome write_action(const da::Write& action, const SystemRules& rules) {
  auto path = rules.guard_write_path(action.path);
  if (!path) return std::move(path).failure();
  const fs::path root = home_dir();
  // Asked as the path rules ask it too: wine shows its links to the path rules only.
  if (const auto lead = platform::where_path_leads(*path); lead && lead->is_link) return refused(link_text());
  auto kind = kind_of(*path, "écriture impossible : ", "couldn't write: ");
  if (!kind) return std::move(kind).failure();
  if (*kind == platform::EntryKind::link) return refused(link_text());
  if (*kind == platform::EntryKind::other) return refused(not_plain_text());
  if (*kind == platform::EntryKind::folder)
    return util::fail(with_value("{} est un dossier", "{} is a folder", display_path(*path)));
  const bool replacing = *kind == platform::EntryKind::file;
  const std::string text = action.content + "\n";
  Undo undo = undo_record::RemoveFile{util::path_to_utf8(*path), made_of(text)};
  fs::path backup;
  if (replacing) {
    auto named = backup_name(*path);
    if (!named) return std::move(named).failure();
    backup = *named;
    undo = undo_record::RestoreFile{util::path_to_utf8(*path), util::path_to_utf8(backup), made_of(text)};
  }
  // In the journal before anything changes: a crash from here on leaves a line that undoes it.
  if (auto announced = announce_change(undo); !announced) return journal_error(std::move(announced).failure());
  if (replacing) {
    if (auto copied = platform::copy_out_beneath(root, *path, backup); !copied) {
      util::Error error = std::move(copied).failure();
      std::string sentence = refusal_text(error).value_or(copy_failed_error(error.text));
      return worded(std::move(error), std::move(sentence));
    }
  }
  const auto landing = replacing ? platform::Landing::replace_or_new : platform::Landing::new_only;
  if (auto written = platform::write_file_beneath(root, *path, text, landing); !written)
    return file_error(std::move(written).failure(), "écriture impossible : ", "couldn't write: ");
  auto back = platform::read_file_beneath(root, *path);
  if (!back || *back != text)
    return uncertain(check_failed("le fichier ne contient pas le texte", "the file doesn't hold the text"));
  return std::optional<Undo>{undo};
}

Outcome move_action(const da::Move& action, const SystemRules& rules) {
  auto from = rules.guard_write_path(action.from);
  if (!from) return std::move(from).failure();
  auto to = rules.guard_write_path(action.to);
  if (!to) return std::move(to).failure();
  auto source = kind_of(*from);
  if (!source) return std::move(source).failure();
  if (*source == platform::EntryKind::missing) return not_there(display_path(*from));
  if (*source == platform::EntryKind::link || *source == platform::EntryKind::other)
    return refused(not_plain_text());
  auto target = kind_of(*to);
  if (!target) return std::move(target).failure();
  if (*target != platform::EntryKind::missing)
    return util::fail(with_value("{} existe déjà", "{} already exists", display_path(*to)));
  // The entry keeps its id through a rename: the undo then moves back only that entry.
  undo_record::MoveBack undo{util::path_to_utf8(*to), util::path_to_utf8(*from),
                             platform::file_identity(*from).value_or("")};
  if (auto announced = announce_change(undo); !announced) return journal_error(std::move(announced).failure());
  // Never over something that appeared meanwhile; across file systems a file is copied,
  // flushed and only then deleted.
  if (auto moved = platform::move_beneath(home_dir(), *from, *to); !moved)
    return file_error(std::move(moved).failure());
  auto arrived = rules.checked_kind(*to);
  auto left = rules.checked_kind(*from);
  if (!arrived || *arrived == platform::EntryKind::missing || !left || *left != platform::EntryKind::missing)
    return uncertain(check_failed("le fichier n'est pas arrivé", "the file didn't get there"));
  // A copy to another drive is another entry.
  if (const auto id = platform::file_identity(*to)) undo.id = *id;
  return std::optional<Undo>{Undo(undo)};
}

// Whether the trash now holds an item deleted from the path that it did not hold before.
bool newly_in_trash(const fs::path& path, const std::vector<platform::TrashItem>& before) {
  const auto after = platform::list_trash();
  if (!after) return false;
  return std::any_of(after->begin(), after->end(), [&](const platform::TrashItem& item) {
    return platform::is_trashed_from(item, path) &&
           std::none_of(before.begin(), before.end(), [&](const platform::TrashItem& old) { return old.id == item.id; });
  });
}

Outcome trash_action(const da::Trash& action, const SystemRules& rules) {
  auto path = rules.guard_write_path(action.path);
  if (!path) return std::move(path).failure();
  auto kind = kind_of(*path);
  if (!kind) return std::move(kind).failure();
  if (*kind == platform::EntryKind::link || *kind == platform::EntryKind::other) return refused(not_plain_text());
  // The trash keeps the entry's id: the undo then puts back only that entry.
  const Undo undo = undo_record::Untrash{util::path_to_utf8(*path), platform::file_identity(*path).value_or("")};
  if (*kind != platform::EntryKind::missing)
    if (auto announced = announce_change(undo); !announced) return journal_error(std::move(announced).failure());
  const auto before = platform::list_trash();
  if (auto trashed = move_to_recycle_bin(*path); !trashed) return std::move(trashed).failure();
  if (auto left = rules.checked_kind(*path); !left || *left != platform::EntryKind::missing)
    return uncertain(check_failed("le fichier est toujours là", "the file is still there"));
  // Gone from its folder is not enough: an undo needs it in the trash.
  if (!newly_in_trash(*path, before ? *before : std::vector<platform::TrashItem>{}))
    return uncertain(check_failed("ce n'est pas dans la corbeille", "it isn't in the trash"));
  return std::optional<Undo>{undo};
}

std::string fold_setting(const std::string& text) { return trim_char(fold_for_compare(text), U'\''); }

Outcome setting_action(const da::Setting& action, const SystemRules& rules) {
  auto old_value = rules.read_setting(action.scope, action.key);
  if (!old_value) return std::move(old_value).failure();
  if (auto announced = announce_change(undo_record::SetBack{action.scope, action.key, *old_value}); !announced)
    return journal_error(std::move(announced).failure());
  if (auto written = rules.write_setting(action.scope, action.key, action.value); !written)
    return std::move(written).failure();
  auto new_value = rules.read_setting(action.scope, action.key);
  if (!new_value) return uncertain(std::move(new_value).failure());
  if (*new_value == *old_value && fold_setting(*new_value) != fold_setting(action.value))
    return uncertain(check_failed("le réglage n'a pas changé", "the setting didn't change"));
  return std::optional<Undo>{undo_record::SetBack{action.scope, action.key, *old_value}};
}

Outcome through(const std::function<util::Status()>& call) {
  if (auto status = call(); !status) return std::move(status).failure();
  return std::optional<Undo>{};
}

// A backup is only ever taken from the undo folder itself, as a plain file.
bool is_own_backup(const fs::path& backup) {
  const fs::path normal = backup.lexically_normal();
  if (normal.parent_path() != undo_dir().lexically_normal()) return false;
  std::error_code error;
  return fs::symlink_status(normal, error).type() == fs::file_type::regular;
}

bool is_missing(const fs::path& path) {
  auto kind = platform::entry_kind_beneath(home_dir(), path);
  return kind && *kind == platform::EntryKind::missing;
}

// Puts a backup back as a new file at the path, with the mode the replaced file had.
util::Status put_back(const fs::path& backup, const fs::path& path) {
  bool read = false;
  const std::string bytes = file_bytes(backup, read);
  if (!read) return util::fail(pick("la copie de sauvegarde est illisible", "the backup can't be read"));
  if (auto written = platform::write_file_beneath(home_dir(), path, bytes, platform::Landing::new_only,
                                                  platform::file_mode(backup));
      !written)
    return file_error(std::move(written).failure());
  return {};
}

// Whether the file at the path holds the bytes the program wrote there. A record without
// them (an older line) proves nothing.
bool holds_made(const fs::path& path, const undo_record::Made& made) {
  if (made.digest.empty()) return false;
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || std::to_string(size) != made.size) return false;
  const auto bytes = platform::read_file_beneath(home_dir(), path);
  return bytes && made_of(*bytes) == made;
}

// An undo changes only what the program itself made; anything else at the path is the user's.
std::string not_made_text(const fs::path& path, bool known) {
  if (!known)
    return with_value("je ne peux pas vérifier que {} est bien ce que j'ai fait : je le laisse",
                      "I can't tell whether {} is what I made: I'll leave it", display_path(path));
  return with_value("{} n'est plus ce que j'ai fait : je le laisse", "{} isn't what I made anymore: I'll leave it",
                    display_path(path));
}

// lenient: either the entry announced a change that a crash may have cut short, or an undo
// of it began and may have been cut short; either way the state from before the change may
// already be there, in part or in whole, and what is already reversed needs no reversing.
// begin is called right before the first step that changes anything (it writes the undo's
// line ahead); what fails before it has changed nothing and writes nothing.
util::Status reverse(const Undo& undo, const SystemRules& rules, bool lenient,
                     const std::function<util::Status()>& begin) {
  const auto& checked = rules.guard_write_path;
  if (const auto* r = std::get_if<undo_record::RemoveDir>(&undo)) {
    auto top = checked(r->path);
    if (!top) return std::move(top).failure();
    if (lenient && is_missing(*top)) return {};
    fs::path level = *top;
    if (!r->leaf.empty()) {
      auto leaf = checked(r->leaf);
      if (!leaf) return std::move(leaf).failure();
      const auto rel = leaf->lexically_relative(*top);
      if (!rel.empty() && *rel.begin() != "..") level = *leaf;
    }
    // Bottom up, each level only while it is empty, reached without following links.
    for (;;) {
      // A level the user already removed is passed over.
      if (level != *top && is_missing(level)) {
        level = level.parent_path();
        continue;
      }
      std::error_code error;
      if (!fs::is_empty(level, error) || error) break;
      if (auto begun = begin(); !begun) return begun;
      if (!platform::remove_empty_folder_beneath(home_dir(), level)) break;
      if (level == *top) return {};
      level = level.parent_path();
    }
    return util::fail(with_value("{} n'est plus vide : je le laisse", "{} isn't empty anymore: I'll leave it",
                                 display_path(*top)));
  }
  if (const auto* r = std::get_if<undo_record::RemoveFile>(&undo)) {
    auto path = checked(r->path);
    if (!path) return std::move(path).failure();
    auto kind = kind_of(*path);
    if (!kind) return std::move(kind).failure();
    if (lenient && *kind == platform::EntryKind::missing) return {};
    if (*kind == platform::EntryKind::link || *kind == platform::EntryKind::other) return refused(not_plain_text());
    if (*kind != platform::EntryKind::missing && !holds_made(*path, r->made))
      return refused(not_made_text(*path, !r->made.digest.empty()));
    // Nothing there: the trash can only say so.
    if (*kind != platform::EntryKind::missing)
      if (auto begun = begin(); !begun) return begun;
    return move_to_recycle_bin(*path);
  }
  if (const auto* r = std::get_if<undo_record::RestoreFile>(&undo)) {
    auto path = checked(r->path);
    if (!path) return std::move(path).failure();
    const fs::path backup = util::path_from_utf8(r->backup);
    // The backup is made before the file changes: without it, nothing changed.
    if (lenient && !exists_no_follow(backup)) return {};
    if (!is_own_backup(backup))
      return util::fail(pick("la copie de sauvegarde n'est pas dans le dossier d'annulation",
                             "the backup isn't in the undo folder"));
    auto kind = kind_of(*path);
    if (!kind) return std::move(kind).failure();
    if (*kind == platform::EntryKind::link || *kind == platform::EntryKind::other) return refused(not_plain_text());
    if (*kind != platform::EntryKind::missing) {
      if (lenient) {
        bool read = false;
        const std::string saved = file_bytes(backup, read);
        const auto now = platform::read_file_beneath(home_dir(), *path);
        if (read && now && *now == saved) return {};
      }
      if (!holds_made(*path, r->made)) return refused(not_made_text(*path, !r->made.digest.empty()));
      if (auto begun = begin(); !begun) return begun;
      if (auto trashed = move_to_recycle_bin(*path); !trashed) return trashed;
    }
    if (auto begun = begin(); !begun) return begun;
    return put_back(backup, *path);
  }
  if (const auto* r = std::get_if<undo_record::MoveBack>(&undo)) {
    auto from = checked(r->from);
    if (!from) return std::move(from).failure();
    auto to = checked(r->to);
    if (!to) return std::move(to).failure();
    auto back_at = kind_of(*to);
    if (!back_at) return std::move(back_at).failure();
    if (lenient && *back_at != platform::EntryKind::missing && is_missing(*from)) return {};
    if (*back_at != platform::EntryKind::missing)
      return util::fail(with_value("{} existe de nouveau : je n'écrase rien", "{} exists again: I won't overwrite anything",
                                   display_path(*to)));
    // Lines without an id (older ones) still move back: a move never overwrites anything.
    if (!r->id.empty() && !is_missing(*from) && platform::file_identity(*from) != r->id)
      return refused(not_made_text(*from, true));
    if (auto begun = begin(); !begun) return begun;
    // A rename only: an entry that is now on another drive stays where it is.
    if (auto moved = platform::move_beneath(home_dir(), *from, *to, platform::Across::rename_only); !moved)
      return file_error(std::move(moved).failure());
    return {};
  }
  if (const auto* r = std::get_if<undo_record::Untrash>(&undo)) {
    auto path = checked(r->path);
    if (!path) return std::move(path).failure();
    if (lenient && exists_no_follow(*path)) return {};
    auto items = platform::list_trash();
    if (!items) return std::move(items).failure();
    const fs::path wanted = path->lexically_normal();
    const platform::TrashItem* chosen = nullptr;
    for (const auto& item : *items) {
      if (!platform::is_trashed_from(item, wanted)) continue;
      // Not the entry the program trashed (older lines name none: putting back replaces nothing).
      if (!r->id.empty() && platform::file_identity(platform::trashed_content(item)) != r->id) continue;
      if (chosen == nullptr || item.deleted_at >= chosen->deleted_at) chosen = &item;
    }
    if (chosen == nullptr)
      return util::fail(with_value("{} n'est plus dans la corbeille", "{} isn't in the trash anymore", display_path(*path)),
                        util::ErrorKind::not_found);
    // Something there already: the trash refuses to replace it, and nothing changes.
    if (!exists_no_follow(*path))
      if (auto begun = begin(); !begun) return begun;
    if (auto restored = platform::restore_from_trash(*chosen); !restored) {
      util::Error error = std::move(restored).failure();
      std::string text = pick("restauration impossible : ", "couldn't restore it: ") + error.text;
      return worded(std::move(error), std::move(text));
    }
    return {};
  }
  const auto& r = std::get<undo_record::SetBack>(undo);
  if (auto begun = begin(); !begun) return begun;
  return rules.write_setting(r.schema, r.key, r.value);
}

// A write cut short may have left its temporary file beside the path.
void remove_scratch(const Undo& undo, const SystemRules& rules) {
  std::string text;
  if (const auto* r = std::get_if<undo_record::RemoveFile>(&undo)) text = r->path;
  if (const auto* r = std::get_if<undo_record::RestoreFile>(&undo)) {
    text = r->path;
    const fs::path backup = util::path_from_utf8(r->backup);
    if (backup.parent_path() == undo_dir()) (void)platform::remove_scratch_beneath(undo_dir(), backup);
  }
  if (text.empty()) return;
  if (auto path = rules.guard_write_path(text)) (void)platform::remove_scratch_beneath(home_dir(), *path);
}

}  // namespace

Outcome execute(const agent::DeskAction& action, const DeskCallbacks& desk, const SystemRules& rules) {
  return std::visit(
      [&](const auto& a) -> Outcome {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, da::Open>) {
          return open_action(a, desk, rules);
        } else if constexpr (std::is_same_v<T, da::Folder>) {
          return folder_action(a, rules);
        } else if constexpr (std::is_same_v<T, da::Write>) {
          return write_action(a, rules);
        } else if constexpr (std::is_same_v<T, da::Move>) {
          return move_action(a, rules);
        } else if constexpr (std::is_same_v<T, da::Trash>) {
          return trash_action(a, rules);
        } else if constexpr (std::is_same_v<T, da::Setting>) {
          return setting_action(a, rules);
        } else if constexpr (std::is_same_v<T, da::Type>) {
          return through([&] { return desk.type_text(a.text); });
        } else if constexpr (std::is_same_v<T, da::Keys>) {
          return through([&] { return desk.press_keys(a.combo); });
        } else if constexpr (std::is_same_v<T, da::Click>) {
          return through([&] { return desk.click(a.x, a.y); });
        } else if constexpr (std::is_same_v<T, da::Command>) {
#ifdef _WIN32
          return util::fail(pick("je ne lance pas encore de commandes sous Windows", "I can't run commands on Windows yet"));
#else
          return util::fail(pick("je ne lance pas encore de commandes sous Linux", "I can't run commands on Linux yet"));
#endif
        } else {
          if (auto undone = undo_last(rules); !undone) return std::move(undone).failure();
          return std::optional<Undo>{};
        }
      },
      action);
}

util::Status undo_last(const SystemRules& rules) {
  std::lock_guard<std::mutex> hold(undo_lock());
  const auto entries = read_journal();
  const auto entry = last_undoable_entry(entries);
  if (!entry) return util::fail(nothing_to_undo_error(), util::ErrorKind::not_found);
  // An undo begun before, whose reversal a kill or a lost line may have left made: it goes on
  // from where things are, as a change cut short does.
  const bool lenient = is_started(*entry) || undo_begun(entries, entry->at);
  // In the journal before anything is reversed, as an action is: a kill or a lost line after
  // the reversal then leaves a line that says it began.
  std::optional<std::uint64_t> ahead_at;
  const auto begin = [&]() -> util::Status {
    if (ahead_at) return {};
    Entry ahead = new_entry("annulation", "manuel");
    ahead.result = kStartedResult;
    ahead.undoing = entry->at;
    if (auto appended = append_entry(ahead); !appended) return journal_error(std::move(appended).failure());
    ahead_at = ahead.at;
    return {};
  };
  Entry line = new_entry("annulation", "manuel");
  if (auto reversed = reverse(*entry->undo, rules, lenient, begin); !reversed) {
    // Closes the line written ahead, so that the next undo starts afresh.
    line.completes = ahead_at;
    line.result = reversed.error();
    if (ahead_at) (void)append_entry(line);
    return reversed;
  }
  // A write cut short, or a backup put back by an undo cut short, may have left its scratch file.
  if (lenient) remove_scratch(*entry->undo, rules);
  line.completes = ahead_at;
  line.done = entry->at;
  (void)append_entry(line);  // the reversal stands even when its line cannot be written
  return {};
}

std::string undo_from_tray(const SystemRules& rules) {
  const auto entry = last_undoable_entry();
  if (!entry) return pick("Il n'y a rien à annuler.", "There's nothing to undo.");
  if (auto undone = execute(agent::desk_action::Undo{}, idle_callbacks(), rules); !undone)
    return with_value("Je n'ai pas pu annuler : {}.", "I couldn't undo it: {}.", undone.error());
  log::info("annulation depuis le menu");
  return with_value("C'est annulé : « {} ».", "Undone: \"{}\".", entry->action);
}

fs::path undo_dir() { return paths::local_dir() / "state" / "undo"; }

util::Status move_to_recycle_bin(const fs::path& path) {
  const char* fr = nullptr;
  const char* en = nullptr;
  switch (platform::trash_obstacle(path)) {
    case platform::TrashObstacle::none:
      break;
    case platform::TrashObstacle::no_trash_on_drive:
      fr = "ce disque n'en a pas, et je ne supprime jamais rien pour de bon";
      en = "this drive has none, and I never delete anything for good";
      break;
    case platform::TrashObstacle::trash_turned_off:
      fr = "elle est réglée pour tout supprimer aussitôt, et je ne supprime jamais rien pour de bon";
      en = "it's set to delete at once, and I never delete anything for good";
      break;
    case platform::TrashObstacle::too_large:
      fr = "c'est trop gros pour elle, et je ne supprime jamais rien pour de bon";
      en = "it's too large for it, and I never delete anything for good";
      break;
  }
  if (fr != nullptr) return util::fail(pick("corbeille impossible : ", "couldn't move it to the Recycle Bin: ") + pick(fr, en));
  // The system would not say that its bin keeps the item: it stays where it is.
  const auto no_bin = [](const std::string& error) {
    return pick("corbeille impossible : ", "couldn't move it to the Recycle Bin: ") +
           (error == platform::kTrashUnconfirmed
                ? pick("Windows n'a pas confirmé que la corbeille le garderait, et je ne supprime jamais rien pour de bon",
                       "Windows didn't confirm the bin would keep it, and I never delete anything for good")
                : error);
  };
  // An action's path is reached from the home without following links; anything else
  // (a path outside the home) goes to the system's trash as it is.
  const fs::path home = home_dir();
  const auto rel = path.lexically_normal().lexically_relative(home.lexically_normal());
  if (!home.empty() && !rel.empty() && *rel.begin() != ".." && rel != ".") {
    if (auto trashed = platform::trash_beneath(home, path); !trashed) {
      util::Error error = std::move(trashed).failure();
      std::string text = refusal_text(error).value_or(no_bin(error.text));
      return worded(std::move(error), std::move(text));
    }
    return {};
  }
  if (auto trashed = platform::move_to_trash(path); !trashed) {
    util::Error error = std::move(trashed).failure();
    std::string text = no_bin(error.text);
    return worded(std::move(error), std::move(text));
  }
  return {};
}

std::string check_failed(const char* french, const char* english) {
  return pick("vérification ratée : ", "check failed: ") + pick(french, english);
}

std::string app_not_found_error(const std::string& name) {
  return with_value("je ne trouve pas l'application « {} »", "I can't find the app \"{}\"", name);
}

std::string copy_failed_error(const std::string& system_text) {
  return pick("copie de l'ancien impossible : ", "couldn't copy the old one: ") + system_text;
}

namespace no_desk {

util::Status type_text(const std::string&) {
  return util::fail(pick("je ne peux pas taper de texte ici", "I can't type text here"));
}
util::Status press_keys(const std::string&) {
  return util::fail(pick("je ne peux pas appuyer sur des touches ici", "I can't press keys here"));
}
util::Status click(double, double) { return util::fail(pick("je ne peux pas cliquer ici", "I can't click here")); }
util::Status open(const std::string&) { return util::fail(pick("je ne peux rien ouvrir ici", "I can't open anything here")); }
util::Status open_app(const std::string&) {
  return util::fail(pick("je ne peux pas lancer d'application ici", "I can't start apps here"));
}

}  // namespace no_desk

namespace this_system {

util::Result<fs::path> guard_write_path(const std::string& path) { return sys::windows::guard_write_path(path); }
util::Result<std::string> read_setting(const std::string& scope, const std::string& key) {
  return sys::windows::read_setting(scope, key);
}
util::Status write_setting(const std::string& scope, const std::string& key, const std::string& value) {
  return sys::windows::write_setting(scope, key, value);
}
std::optional<std::string> find_app(const std::string& name) {
  auto found = sys::windows::find_start_app(name);
  if (!found) return std::nullopt;
  return std::move(found->AppID);
}
util::Result<platform::EntryKind> checked_kind(const fs::path& path) {
  return platform::entry_kind_beneath(home_dir(), path);
}

}  // namespace this_system

SystemRules system_rules() { return SystemRules{}; }

DeskCallbacks idle_callbacks() { return DeskCallbacks{}; }

}  // namespace velorin::machine
