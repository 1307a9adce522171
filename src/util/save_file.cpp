/*
 * Writes the bytes to a temporary file beside the target and renames it over the target only once
 * they are all written, so a failure on the way leaves the old file in place. A failed write or
 * rename also removes the temporary.
 */
#include "util/save_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>


namespace util {

std::string save_whole(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  // A failure here is not returned itself: opening the temporary then fails and gives the error.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  auto temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::strerror(errno);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      const std::string error = std::strerror(errno);
      out.close();
      std::filesystem::remove(temp, ec);
      return error.empty() ? "write failed" : error;
    }
  }
  // Replaces an existing file on both systems (MoveFileEx with REPLACE_EXISTING on Windows).
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return ec.message();
  }
  return {};
}

}  // namespace util
