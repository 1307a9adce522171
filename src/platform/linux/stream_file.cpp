/*
 * Creates a file and writes it front to back through a descriptor that PosixFile owns until its
 * destructor closes it. Failures are returned as errors naming the system call.
 */
#include "platform/stream_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

util::Error from_errno(const char* call, int code) {
  return util::fail_call(call, code, std::strerror(code),
                         code == ENOSPC || code == EDQUOT ? util::ErrorKind::disk_full : util::ErrorKind::failed);
}

class PosixFile final : public StreamFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  util::Status write(const char* data, std::size_t size) override {
    // The kernel may accept only part: if 4 of 10 bytes go through, data advances by 4 and 6
    // remain. After an error, earlier bytes stay written.
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return from_errno("write", errno);
      if (n == 0) return util::fail_call("write", 0, "failed to write whole buffer");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  util::Status sync() override {
    if (::fsync(fd_) == 0) return {};
    return from_errno("fsync", errno);
  }

 private:
  int fd_;
};

}  // namespace

util::Result<std::unique_ptr<StreamFile>> create_stream_file(const std::filesystem::path& file) {
  // O_NOFOLLOW fails the open when the last path component is a symlink; 0600 applies only to a
  // newly created file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return from_errno("open", errno);
  return std::unique_ptr<StreamFile>(std::make_unique<PosixFile>(fd));
}

}  // namespace platform
