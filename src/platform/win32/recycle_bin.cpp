#include "platform/win32/recycle_bin.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win32/wide.h"
#include "util/fold.h"

namespace platform::win32 {
namespace {

template <typename T>
T read_le(std::string_view bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

constexpr std::size_t kHeader = 24;             // version, size, deletion time
constexpr std::size_t kVersion1PathUnits = 260; // MAX_PATH
constexpr std::uint32_t kLongestPathUnits = 32767;

}  // namespace

std::optional<RecycleRecord> read_recycle_record(std::string_view bytes) {
  if (bytes.size() < kHeader) return std::nullopt;
  const auto version = read_le<std::int64_t>(bytes, 0);
  RecycleRecord record;
  record.size = read_le<std::uint64_t>(bytes, 8);
  record.deleted_at = read_le<std::int64_t>(bytes, 16);
  std::size_t start = kHeader;
  std::size_t units = 0;
  if (version == 1) {
    units = kVersion1PathUnits;
  } else if (version == 2) {
    if (bytes.size() < kHeader + 4) return std::nullopt;
    units = read_le<std::uint32_t>(bytes, kHeader);
    start = kHeader + 4;
    if (units == 0 || units > kLongestPathUnits) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (start + units * 2 > bytes.size()) return std::nullopt;
  for (std::size_t i = 0; i < units; ++i) {
    const auto unit = read_le<char16_t>(bytes, start + 2 * i);
    if (unit == u'\0') break;
    record.original.push_back(static_cast<wchar_t>(unit));
  }
  if (record.original.empty()) return std::nullopt;
  return record;
}

std::vector<TrashItem> list_recycle_folder(const std::filesystem::path& folder) {
  std::vector<TrashItem> items;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::wstring name = it->path().filename().wstring();
    if (name.size() < 3 || name.compare(0, 2, L"$I") != 0) continue;
    name[1] = L'R';
    std::error_code ignored;
    if (!std::filesystem::exists(folder / name, ignored)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto record = read_recycle_record(bytes);
    if (!record) continue;
    const std::filesystem::path original(record->original);
    // Only a full path of a drive or a share can be put back.
    if (!original.is_absolute()) continue;
    TrashItem item;
    item.original = original.lexically_normal();
    item.deleted_at = record->deleted_at;
    item.id = narrow(it->path().wstring());
    items.push_back(std::move(item));
  }
  return items;
}

bool same_recycled_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return util::lower_unicode(narrow(a.lexically_normal().wstring())) ==
         util::lower_unicode(narrow(b.lexically_normal().wstring()));
}

TrashObstacle recycle_obstacle(const RecycleFacts& facts) {
  if (!facts.fixed_drive) return TrashObstacle::no_trash_on_drive;
  if (facts.turned_off_by_policy || facts.delete_at_once) return TrashObstacle::trash_turned_off;
  if (facts.capacity_mib && facts.item_size > *facts.capacity_mib * 1024u * 1024u) return TrashObstacle::too_large;
  return TrashObstacle::none;
}

}  // namespace platform::win32
