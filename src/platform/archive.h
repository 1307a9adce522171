#pragma once
// Unpacking a downloaded archive (zip on both systems; also gzip tarballs on Linux).
// Every entry name is checked before anything is written: a name that is absolute,
// climbs with "..", carries a drive letter, a backslash or a ':', and every link
// that could point outside, make the whole archive refused with nothing written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

enum class UnpackErrorKind {
  format,  // not a readable archive, an unsupported one, or a refused entry
  io,      // reading or writing failed, or an entry's checksum did not match
};

struct UnpackError {
  UnpackErrorKind kind = UnpackErrorKind::format;
  std::string description;
  bool disk_full = false;  // io: the volume has no room left
};

// Extracts every entry below `folder`, which is created (with its parents) and must
// not exist yet as anything else than an empty folder. Nothing on success. An archive
// whose entries would take more than `max_bytes` once unpacked (by their recorded
// sizes, or by what they really give) is refused as a format error.
std::optional<UnpackError> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                          std::uint64_t max_bytes);

}  // namespace platform
