#pragma once
// The Recycle Bin as Windows lays it out on each drive: $Recycle.Bin\<user's SID>\ holds,
// for every deleted item, a $I… record (its former path, size and deletion time) and a
// $R… entry with the same suffix (the item itself). Also what decides whether the bin
// can take an item at all: when it cannot, deleting would destroy it for good.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_moves.h"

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

}  // namespace platform::win32
