#pragma once
// Unpacking a downloaded archive (zip on both systems; also gzip tarballs on Linux).
// Every entry name is checked before anything is written: a name that is absolute,
// climbs with "..", carries a drive letter, a backslash or a ':', and every link
// that could point outside, make the whole archive refused with nothing written.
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
};

// Extracts every entry below `folder`, which is created (with its parents) and must
// not exist yet as anything else than an empty folder. Nothing on success.
std::optional<UnpackError> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace platform
