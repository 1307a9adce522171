#include "platform/stream_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

FileError from_errno(int code) { return {std::strerror(code), code == ENOSPC || code == EDQUOT}; }

class PosixFile final : public StreamFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  bool write(const char* data, std::size_t size, FileError& error) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = from_errno(errno);
        return false;
      }
      if (n == 0) {
        error = {"failed to write whole buffer", false};
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool sync(FileError& error) override {
    if (::fsync(fd_) == 0) return true;
    error = from_errno(errno);
    return false;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<StreamFile> create_stream_file(const std::filesystem::path& file, FileError& error) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = from_errno(errno);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

}  // namespace platform
