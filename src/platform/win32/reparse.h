#pragma once
// Reading the data that Windows keeps on a reparse point (the documented
// REPARSE_DATA_BUFFER layout). Only tags marked as name surrogates stand for another
// place in the file system (symbolic links, junctions); other tags (cloud placeholders,
// deduplicated files, app execution aliases) are the item itself, stored differently.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform::win32 {

constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003u;
constexpr std::uint32_t kReparseTagSymlink = 0xA000000Cu;

struct ReparsePoint {
  std::uint32_t tag = 0;
  bool leads_elsewhere = false;  // a name surrogate: a link or a junction
  bool relative = false;         // a symbolic link whose target is relative to its folder
  std::wstring target;           // where it leads, without the "\??\" prefix; empty when unknown
};

// The reparse point held in the bytes, or a French log line when they are malformed
// (lengths or offsets outside the buffer, odd lengths, a buffer too short for its tag).
util::Result<ReparsePoint> read_reparse_point(std::string_view bytes);

}  // namespace platform::win32
