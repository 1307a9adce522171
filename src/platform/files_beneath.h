#pragma once
// The user's files as the desktop actions touch them: every path is reached from a root
// folder (the home) one component at a time, never through a link, at the moment of the
// operation, and only plain files and folders are opened (never a pipe, a socket or a
// device, which could block or do something on opening). Whatever a local process swaps
// in along the way, nothing lands outside the root.
//
// Paths are absolute and lexically normal; the path must lie beneath the root. The root
// itself is trusted (it may be reached through links). Errors are the system's text with its
// kind and code (disk_full, not_found, refused...), or one of the refusals below (kind
// refused), which callers tell apart to say it in the user's words.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// The last component is a symbolic link (or a Windows link or junction).
inline constexpr std::string_view kEntryIsLink = "l'entrée est un lien";
// A folder on the way to it is a link.
inline constexpr std::string_view kLinkOnTheWay = "un dossier du chemin est un lien";
// The entry is neither a plain file nor a folder (a pipe, a socket, a device...).
inline constexpr std::string_view kNotPlain = "ni fichier ordinaire ni dossier";
// The path does not lie beneath the root.
inline constexpr std::string_view kNotBeneath = "hors du dossier racine";
// A folder cannot be moved to another file system.
inline constexpr std::string_view kFolderToOtherDrive = "dossier vers un autre disque";

enum class EntryKind { missing, file, folder, link, other };

// What is at the path, looked at without following a link and without opening it. A
// missing folder on the way gives missing; a link on the way gives kLinkOnTheWay.
util::Result<EntryKind> entry_kind_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// Creates the folder and its missing parents beneath the root, with the user's usual
// rights for new folders (the umask on Linux, the inherited rules on Windows).
util::Status make_folders_beneath(const std::filesystem::path& root, const std::filesystem::path& folder);

// Removes the folder when it is empty (never a link in its place, never what is inside).
util::Status remove_empty_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& folder);

// Moves the plain file or folder to the user's trash, reached without following links.
// Linux: into the home trash by a rename from the folder's descriptor (its info file written
// first); an entry on another file system goes to that system's trash by its path. Windows:
// the Recycle Bin, by path, while every folder on the way is held so none can be swapped.
util::Status trash_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

enum class Landing {
  new_only,         // the path must be free; something that appears there meanwhile is kept
  replace_or_new,   // a plain file there is replaced, keeping its rights
};

// Writes the bytes as the whole file at the path: missing parents are created, a temporary
// file of the program's own (".{name}.velorin-{random}.part", created exclusively, never a
// name the user has) is written and flushed in
// the same folder, then renamed onto the path. A replaced file keeps its mode; a new file
// gets `mode` when given (bits of a backup being put back), else the user's usual rights.
util::Status write_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                std::string_view bytes, Landing landing,
                                std::optional<unsigned> mode = std::nullopt);

// Removes what a write to the path left of its temporary file when the program was killed
// before renaming it (files of the program's own name pattern only, beside the path).
util::Status remove_scratch_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// The whole content of the plain file at the path.
util::Result<std::string> read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// Copies the plain file at the path to `to`, a file of the program's own that must not
// exist yet, keeping the file's mode. The copy is written beside `to` under a temporary name
// and renamed to it once whole and flushed, never replacing anything: `to` exists only whole.
util::Status copy_out_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                              const std::filesystem::path& to);

// The mode bits of a file of the program's own (a backup), to put it back as it was.
std::optional<unsigned> file_mode(const std::filesystem::path& file);

enum class Across {
  copy,         // across file systems a file is copied, flushed and then deleted
  rename_only,  // across file systems the move fails with the system's text
};

// Moves the plain file or folder at `from` to `to`, both beneath the root, never replacing
// anything at `to`; missing parents of `to` are created. Across file systems, as `across`
// says; a folder there gives kFolderToOtherDrive when copying.
util::Status move_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                          const std::filesystem::path& to, Across across = Across::copy);

}  // namespace platform
