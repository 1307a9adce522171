#pragma once
// A file written piece by piece and flushed to the disk before it is trusted.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

namespace platform {

// Failures carry the system's words, the call and its code; a volume with no room left
// is disk_full.
class StreamFile {
 public:
  virtual ~StreamFile() = default;
  // Writes all bytes (interrupted writes are repeated; a write that stores nothing fails).
  virtual util::Status write(const char* data, std::size_t size) = 0;
  // Pushes what was written to the disk itself.
  virtual util::Status sync() = 0;
};

// Creates the file for writing, or empties it when it exists (a link at its place is
// not followed and is refused).
util::Result<std::unique_ptr<StreamFile>> create_stream_file(const std::filesystem::path& file);

}  // namespace platform
