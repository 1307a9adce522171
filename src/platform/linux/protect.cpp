#include "platform/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/linux/error_facts.h"

namespace platform {

util::Result<std::string> protect_for_user(std::string_view secret) { return std::string(secret); }

std::optional<std::string> unprotect_for_user(std::string_view) { return std::nullopt; }

util::Status write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  const auto folder = file.parent_path();
  // The folder is ours: nobody else needs to list or enter it.
  make_private_folder(folder);
  const auto temp = std::filesystem::path(file.string() + ".tmp");
  ::unlink(temp.c_str());
  // Created with the final mode, so the secret is never readable by others, not even briefly.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return linux_errors::failure("open", errno);
  std::size_t done = 0;
  util::Status written;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = n < 0 ? linux_errors::failure("write", errno)
                      : util::fail_call("write", 0, "failed to write whole buffer", util::ErrorKind::disk_full);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written && ::fsync(fd) != 0) written = linux_errors::failure("fsync", errno);
  if (::close(fd) != 0 && written) written = linux_errors::failure("close", errno);
  if (written) written = replace_file(temp, file);
  if (!written) {
    ::unlink(temp.c_str());
    return written;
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
