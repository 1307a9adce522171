/*
 * Appends lines to a file that several processes may share, and prepares the folders it sits in.
 * An append holds an exclusive lock from before the old end is read until the new line is on disk,
 * so a line built from its predecessor cannot be overtaken by another writer using the same lock.
 */
#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

int open_for_append(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

util::Status make_private_dirs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  // Climbs until something exists, so the list runs deepest first and is created in reverse: with
  // only /a present, /a/b/c yields /a/b/c, /a/b, and /a/b is made first.
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    struct stat info{};
    if (lstat(p.c_str(), &info) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return util::fail(std::strerror(errno));
  }
  return {};
}

util::Status append_line_exclusive(const std::filesystem::path& file,
                                   const std::function<std::string(std::string_view tail)>& make_line) {
  const int fd = open_for_append(file);
  if (fd < 0) return util::fail(std::strerror(errno));
  // Closing the descriptor also drops the lock, on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return util::fail(std::strerror(errno));
  }
  struct stat info{};
  if (fstat(fd, &info) != 0) return util::fail(std::strerror(errno));
  const off_t size = info.st_size;
  // At most the last 64 KiB are read: a file of 70000 bytes is read from offset 4464, so the tail
  // may begin in the middle of a line.
  const off_t from = size > 65536 ? size - 65536 : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    const ssize_t n = pread(fd, tail.data() + got, tail.size() - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  tail.resize(got);
  // Runs with the lock held; a callback that appended to the same file would wait for itself
  // forever.
  const std::string line = make_line(tail);
  ssize_t written = -1;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(line.size())) {
    // A short write sets no errno, so it is reported as a full disk.
    const int code = written < 0 ? errno : ENOSPC;
    if (ftruncate(fd, size) != 0) {
      // The half line stays; readers pass over a line they cannot read.
    }
    return util::fail(std::strerror(code));
  }
  // On disk before the change it announces is made, so that a crash cannot leave a change
  // the journal does not know about.
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return util::fail(std::strerror(errno));
  }
  return {};
}

util::Status check_appendable(const std::filesystem::path& file) {
  const int fd = open_for_append(file);
  if (fd < 0) return util::fail(std::strerror(errno));
  ::close(fd);
  return {};
}

}  // namespace platform
