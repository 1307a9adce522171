#include "platform/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

Protected protect_for_user(std::string_view secret) { return {std::string(secret), {}}; }

std::optional<std::string> unprotect_for_user(std::string_view) { return std::nullopt; }

std::string write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  const auto folder = file.parent_path();
  // The folder is ours: nobody else needs to list or enter it.
  make_private_folder(folder);
  const auto temp = std::filesystem::path(file.string() + ".tmp");
  ::unlink(temp.c_str());
  // Created with the final mode, so the secret is never readable by others, not even briefly.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  std::string error;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "failed to write whole buffer";
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty()) error = replace_file(temp, file);
  if (!error.empty()) {
    ::unlink(temp.c_str());
    return error;
  }
  // The rename itself lives in the folder: flushed too, so a power cut after this
  // point finds the new file, not an empty one or none.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace platform
