#pragma once
// A file written piece by piece and flushed to the disk before it is trusted.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

struct FileError {
  std::string description;  // the system's words
  bool disk_full = false;   // the volume has no room left
};

class StreamFile {
 public:
  virtual ~StreamFile() = default;
  // Writes all bytes (interrupted writes are repeated; a write that stores nothing fails).
  virtual bool write(const char* data, std::size_t size, FileError& error) = 0;
  // Pushes what was written to the disk itself.
  virtual bool sync(FileError& error) = 0;
};

// Creates the file for writing, or empties it when it exists (a link at its place is
// not followed). Nothing with the error filled in when it cannot.
std::unique_ptr<StreamFile> create_stream_file(const std::filesystem::path& file, FileError& error);

}  // namespace platform
