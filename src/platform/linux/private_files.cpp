/*
 * Provides a folder that only the current user can enter, and the place for temporary files.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

util::Result<std::filesystem::path> private_folder(const std::filesystem::path& base, std::string_view name) {
  const auto folder = base / std::string(name);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return util::fail(folder.string() + " : " + std::strerror(errno));
  // Owner and mode are checked and changed through this one descriptor, so they concern the same
  // folder even if the name is replaced meanwhile; a symbolic link is refused.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return util::fail(folder.string() + " : " + std::strerror(errno));
  struct stat info{};
  const bool owned = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
  // An existing folder with mode 0755 has group and other bits 055 and is narrowed to 0700; one
  // already at 0700 is left alone.
  const bool narrowed = owned && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  if (!owned) return util::fail(folder.string() + " : dossier d'un autre utilisateur");
  if (!narrowed) return util::fail(folder.string() + " : " + std::strerror(errno));
  return folder;
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : folder;
}

}  // namespace platform
