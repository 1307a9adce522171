#pragma once
// File moves that never replace what is at the destination, and the user's trash
// (the Recycle Bin on Windows, the freedesktop trash on Linux).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

// Copies a file to a destination that must not exist yet; a file that appears there in
// the meantime is never overwritten (the destination is created exclusively). A partial
// copy is removed. The error is the system's text.
util::Status copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames an entry unless something exists at the destination, in one system call.
util::Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's id of the file or folder at the path (never of what a link points to): the same
// entry keeps it when renamed on its drive; a copy gets another. Nothing when it can't be read.
std::optional<std::string> file_identity(const std::filesystem::path& path);

// Moves a file or folder to the current user's trash without asking. Never deletes it
// for good: where the trash cannot take it, the call fails.
util::Status move_to_trash(const std::filesystem::path& path);

// The error of move_to_trash when the system did not confirm it would keep the item in
// its trash (Windows: the bin's limit is unknown and the shell would not say, or said it
// would delete the item for good).
inline constexpr std::string_view kTrashUnconfirmed = "la corbeille n'a pas confirmé qu'elle garderait l'élément";

// What would stop the trash from taking the item without destroying it.
enum class TrashObstacle {
  none,
  no_trash_on_drive,  // a drive without a trash (removable, network)
  trash_turned_off,   // the trash is set to delete at once
  too_large,          // the item is larger than the trash may hold
};

// Read from the system's trash settings at each call; Linux's trash never destroys an
// item it cannot take, so the answer there is always none.
TrashObstacle trash_obstacle(const std::filesystem::path& path);

struct TrashItem {
  std::filesystem::path original;  // where it was deleted from, with its name
  std::int64_t deleted_at = 0;     // the deletion time, a count that grows with time
  std::string id;                  // what restore_from_trash needs to find it again
};

// The items of the trash, oldest listing first; a trash that does not exist is empty.
util::Result<std::vector<TrashItem>> list_trash();

// Whether the item was deleted from this path, the names compared as the system compares
// them (without regard to letter case on Windows).
bool is_trashed_from(const TrashItem& item, const std::filesystem::path& path);

// Where the trash keeps the item's content (an entry moved there keeps its file_identity).
std::filesystem::path trashed_content(const TrashItem& item);

// Puts one item back where it came from, never replacing anything there.
util::Status restore_from_trash(const TrashItem& item);

}  // namespace platform
