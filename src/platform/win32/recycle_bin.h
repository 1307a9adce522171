#pragma once
// The Recycle Bin as Windows lays it out on each drive: $Recycle.Bin\<user's SID>\ holds,
// for every deleted item, a $I… record (its former path, size and deletion time) and a
// $R… entry with the same suffix (the item itself). Also what decides whether the bin
// can take an item at all: when it cannot, deleting would destroy it for good.
#include <windows.h>
// After windows.h, which it builds on.
#include <shobjidl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_moves.h"
#include "util/result.h"

namespace platform::win32 {

struct RecycleRecord {
  std::wstring original;       // the full former path
  std::uint64_t size = 0;      // the item's size in bytes
  std::int64_t deleted_at = 0; // FILETIME: 100-ns ticks since 1601
};

// A $I record of either published version: 1 (8-byte version, 8-byte size, 8-byte
// FILETIME, the path in 260 UTF-16 units) or 2 (the same three, a 4-byte length in
// UTF-16 units counting the terminator, then the path). Nothing when the bytes are not
// such a record (other version, cut short, a length past the end, an empty path).
std::optional<RecycleRecord> read_recycle_record(std::string_view bytes);

// The items of one bin folder ($Recycle.Bin\<SID>), each with its record's path; a $I
// record without its $R entry is left out.
std::vector<TrashItem> list_recycle_folder(const std::filesystem::path& folder);

// Whether two former paths name the same item: Windows compares names without regard to
// letter case.
bool same_recycled_path(const std::filesystem::path& a, const std::filesystem::path& b);

// What Windows' bin settings say about one item.
struct RecycleFacts {
  bool fixed_drive = true;                    // removable drives and network shares have no bin
  bool turned_off_by_policy = false;          // NoRecycleFiles
  bool delete_at_once = false;                // NukeOnDelete of the drive's bin
  std::optional<std::uint64_t> capacity_mib;  // MaxCapacity of the drive's bin, when set
  std::uint64_t item_size = 0;                // the item's bytes, a folder's contents added up
};

TrashObstacle recycle_obstacle(const RecycleFacts& facts);

// What the shell's file operation did with one item.
enum class Recycled {
  yes,            // the shell said it would recycle it, and did
  would_destroy,  // the shell would have deleted it for good: refused before it happened
  shell_lacks_it, // this shell has no working file operation (older systems, wine)
  failed,         // the shell tried and failed; the error says why
};

struct RecycleAnswer {
  Recycled result = Recycled::failed;
  std::string error;  // the system's text, for failed
};

// Deletes the item through the shell's file operation with a progress sink that lets a
// delete go only when its PreDeleteItem flags carry TSF_DELETE_RECYCLE_IF_POSSIBLE: any
// other delete would destroy the item, and the sink refuses it before it starts.
// `operation` is the shell's own (CLSID_FileOperation) or a stand-in; it is used once.
RecycleAnswer recycle_confirmed(IFileOperation& operation, const std::filesystem::path& path);

// Moves the item to the bin and never deletes it for good. The shell's file operation,
// as above, when there is one (`operation`, or the shell's own, made on a thread of its
// own, when it is null); where the shell has none that works, the older SHFileOperationW
// only when `size_checked` (the bin's limit was read and the item fits under it); else the
// item stays where it is and the error is platform::kTrashUnconfirmed.
util::Status recycle(const std::filesystem::path& path, bool size_checked, IFileOperation* operation = nullptr);

}  // namespace platform::win32
