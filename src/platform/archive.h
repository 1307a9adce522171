#pragma once
// Unpacking a downloaded archive (zip on both systems; also gzip tarballs on Linux).
// Every entry name is checked before anything is written: a name that is absolute,
// climbs with "..", carries a drive letter, a backslash or a ':', and every link
// that could point outside, make the whole archive refused with nothing written.
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace platform {

// Extracts every entry below `folder`, which is created (with its parents) and must
// not exist yet as anything else than an empty folder. An archive that is not readable,
// not supported or has a refused entry is malformed; one whose entries would take more
// than `max_bytes` once unpacked (by their recorded sizes, or by what they really give)
// is too_large. Any other failure is the disk's (disk_full when the volume has no room
// left), with the system's words, the call and its code.
util::Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                            std::uint64_t max_bytes);

}  // namespace platform
