/*
 * Makes private folders, appends to shared files, replaces files by renaming and writes to
 * standard error, with direct system calls. Interrupted writes are retried and partial ones
 * continued from where they stopped.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/linux/error_facts.h"

namespace platform {

void make_private_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Opened without following a link, so the mode lands on this folder or nowhere.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  // The mode is changed only when it differs from 0700 and the folder belongs to the effective
  // user. Nothing is reported to the caller.
  if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != 0700 && info.st_uid == ::geteuid()) ::fchmod(fd, 0700);
  ::close(fd);
}

bool append_shared(const std::filesystem::path& file, std::string_view bytes) {
  // O_APPEND moves to the current end at each write, so writers sharing the file do not overwrite
  // one another.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A file left readable by others by an earlier version is closed to them now.
  struct stat info {};
  // Keeps the owner's bits alone: 0644 becomes 0600.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
    ::fchmod(fd, info.st_mode & 0700);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Within one file system, readers see either the old file or the new one, never a mixture.
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return linux_errors::failure("rename", errno);
}

void write_stderr(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace platform
