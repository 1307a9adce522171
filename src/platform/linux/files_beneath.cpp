#include "platform/files_beneath.h"

#include "platform/file_moves.h"
#include "platform/linux/error_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The system's text with its kind and code; `call` names the call that failed, empty where
// the code stands for what was found (a missing entry, a folder where a file was asked).
util::Error system_error(int code, const char* call = "") {
  return util::fail_call(call, code, std::strerror(code), linux_errors::kind_of(code));
}
util::Error refusal(std::string_view what) { return util::fail(std::string(what), util::ErrorKind::refused); }

// The components of path below root, or nothing when path is not strictly beneath it.
std::optional<std::vector<std::string>> components_below(const fs::path& root, const fs::path& path) {
  if (root.empty() || !root.is_absolute() || !path.is_absolute()) return std::nullopt;
  const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || rel == ".") return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : rel) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    parts.push_back(name);
  }
  return parts;
}

// A folder beneath an open folder, one component at a time, never through a link.
// Missing folders are made when asked (mode 0777 less the umask, like any new folder).
util::Result<Fd> walk(Fd from, const std::vector<std::string>& parts, std::size_t count, bool create, bool& missing) {
  Fd dir = std::move(from);
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    int fd = ::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), name, 0777) != 0 && errno != EEXIST) return system_error(errno, "mkdirat");
      fd = ::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int code = errno;
      if (code == ENOENT && !create) {
        missing = true;
        return Fd();
      }
      struct stat info{};
      if ((code == ELOOP || code == ENOTDIR) && ::fstatat(dir.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode))
        return refusal(kLinkOnTheWay);
      return system_error(code);
    }
    dir = Fd(fd);
  }
  return dir;
}

// The first `count` components below the root as an open folder. The kernel resolves them
// in one call where it can (openat2, refusing links and anything that leaves the root);
// elsewhere, and to create what is missing, they are walked one by one.
util::Result<Fd> open_folder(const fs::path& root, const std::vector<std::string>& parts, std::size_t count,
                             bool create, bool& missing) {
  missing = false;
  Fd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.valid()) return system_error(errno);
  if (count == 0) return top;
  if (!create) {
    std::string rel;
    for (std::size_t i = 0; i < count; ++i) rel += (i ? "/" : "") + parts[i];
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, top.get(), rel.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    const int code = errno;
    if (code == ENOENT) {
      missing = true;
      return Fd();
    }
    if (code == ELOOP) return refusal(kLinkOnTheWay);
    if (code == EXDEV) return refusal(kNotBeneath);
    if (code != ENOSYS && code != EPERM && code != E2BIG && code != EINVAL) return system_error(code);
    // A kernel without openat2 (or a filter that forbids it): the walk below.
  }
  return walk(std::move(top), parts, count, create, missing);
}

struct Parent {
  Fd dir;
  std::string leaf;
  bool missing = false;  // a folder on the way does not exist
};

util::Result<Parent> open_parent(const fs::path& root, const fs::path& path, bool create) {
  const auto parts = components_below(root, path);
  if (!parts) return refusal(kNotBeneath);
  Parent parent;
  auto dir = open_folder(root, *parts, parts->size() - 1, create, parent.missing);
  if (!dir) return std::move(dir).failure();
  parent.dir = std::move(*dir);
  parent.leaf = parts->back();
  return parent;
}

EntryKind kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  if (S_ISLNK(info.st_mode)) return EntryKind::link;
  return EntryKind::other;
}

util::Result<EntryKind> kind_at(int dir, const std::string& leaf, struct stat& info) {
  if (::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind::missing;
    return system_error(errno);
  }
  return kind_of(info);
}

// Opens a plain file for reading without blocking on it: looked at first, opened without
// following a link and without waiting (a pipe put there meanwhile opens at once), and
// checked again on what was opened.
util::Result<Fd> open_plain(int dir, const std::string& leaf, struct stat& info) {
  auto kind = kind_at(dir, leaf, info);
  if (!kind) return std::move(kind).failure();
  if (*kind == EntryKind::missing) return system_error(ENOENT);
  if (*kind == EntryKind::link) return refusal(kEntryIsLink);
  if (*kind == EntryKind::folder) return system_error(EISDIR);
  if (*kind != EntryKind::file) return refusal(kNotPlain);
  Fd fd(::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return errno == ELOOP ? refusal(kEntryIsLink) : system_error(errno);
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0) return system_error(errno, "fstat");
  if (!S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev)
    return refusal(kNotPlain);
  info = opened;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Copies one open file into another; 0 or the error number.
int copy_fd(int in, int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int code = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))); code != 0)
      return code;
  }
}

// The start of the temporary names of a write to `leaf` (the name is cut so that the
// whole stays within the longest name a folder takes).
std::string scratch_prefix(const std::string& leaf) { return "." + leaf.substr(0, 64) + ".velorin-"; }
constexpr std::string_view kScratchEnd = ".part";
constexpr std::size_t kScratchRandom = 16;

// A fresh name of the program's own for a file being written; never one the user has.
std::string temporary_name(const std::string& leaf) {
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static unsigned counter = 0;
    const unsigned long long mix = static_cast<unsigned long long>(::getpid()) * 1000003ULL + ++counter;
    std::memcpy(random, &mix, sizeof random);
  }
  std::string name = scratch_prefix(leaf);
  static const char digits[] = "0123456789abcdef";
  for (unsigned char byte : random) {
    name.push_back(digits[byte >> 4]);
    name.push_back(digits[byte & 15]);
  }
  return name + std::string(kScratchEnd);
}

std::string read_all(int fd, int& code) {
  std::string bytes;
  char buffer[65536];
  code = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

util::Result<EntryKind> entry_kind_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return EntryKind::missing;
  struct stat info{};
  return kind_at(parent->dir.get(), parent->leaf, info);
}

util::Status make_folders_beneath(const fs::path& root, const fs::path& folder) {
  const auto parts = components_below(root, folder);
  if (!parts) return refusal(kNotBeneath);
  bool missing = false;
  auto dir = open_folder(root, *parts, parts->size(), true, missing);
  if (!dir) return std::move(dir).failure();
  return {};
}

// The entry at the path, which must be there and must not be a link, looked at from its
// open parent folder.
struct Existing {
  Parent parent;
  EntryKind kind;
  struct stat info;
};

util::Result<Existing> existing_entry(const fs::path& root, const fs::path& path) {
  auto parent = open_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return system_error(ENOENT);
  struct stat info{};
  auto kind = kind_at(parent->dir.get(), parent->leaf, info);
  if (!kind) return std::move(kind).failure();
  if (*kind == EntryKind::missing) return system_error(ENOENT);
  if (*kind == EntryKind::link) return refusal(kEntryIsLink);
  return Existing{std::move(*parent), *kind, info};
}

util::Status remove_empty_folder_beneath(const fs::path& root, const fs::path& folder) {
  auto entry = existing_entry(root, folder);
  if (!entry) return std::move(entry).failure();
  if (entry->kind != EntryKind::folder) return system_error(ENOTDIR);
  // The kernel removes it only while it is empty, in the same call.
  if (::unlinkat(entry->parent.dir.get(), entry->parent.leaf.c_str(), AT_REMOVEDIR) != 0) return system_error(errno, "unlinkat");
  return {};
}

// The folder below an open one, made private when missing; never a link.
util::Result<Fd> private_folder_at(int dir, const char* name) {
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return system_error(errno, "mkdirat");
  Fd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return system_error(errno);
  return fd;
}

util::Status trash_beneath(const fs::path& root, const fs::path& path) {
  auto entry = existing_entry(root, path);
  if (!entry) return std::move(entry).failure();
  if (entry->kind == EntryKind::other) return refusal(kNotPlain);
  const Parent* parent = &entry->parent;
  const struct stat& info = entry->info;
  // The home trash of the freedesktop layout: info/NAME.trashinfo describes files/NAME.
  const fs::path data = g_get_user_data_dir();
  if (std::error_code error; !fs::create_directories(data, error) && error) return system_error(error.value());
  Fd data_dir(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data_dir.valid()) return system_error(errno);
  auto trash = private_folder_at(data_dir.get(), "Trash");
  if (!trash) return std::move(trash).failure();
  auto files = private_folder_at(trash->get(), "files");
  if (!files) return std::move(files).failure();
  auto infos = private_folder_at(trash->get(), "info");
  if (!infos) return std::move(infos).failure();
  struct stat trash_info{};
  if (::fstat(files->get(), &trash_info) != 0) return system_error(errno, "fstat");
  // Another file system has a trash of its own, which the desktop's library finds.
  if (trash_info.st_dev != info.st_dev) return move_to_trash(path);

  char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  const std::string where = escaped != nullptr ? escaped : path.string();
  g_free(escaped);
  char date[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string description = "[Trash Info]\nPath=" + where + "\nDeletionDate=" + date + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? parent->leaf : parent->leaf + "." + std::to_string(n);
    const std::string info_name = name + ".trashinfo";
    Fd out(::openat(infos->get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
      if (errno == EEXIST) continue;
      return system_error(errno);
    }
    int code = write_all(out.get(), description);
    if (code == 0 && ::fsync(out.get()) != 0) code = errno;
    out = Fd();
    if (code == 0 && ::renameat2(parent->dir.get(), parent->leaf.c_str(), files->get(), name.c_str(),
                                 RENAME_NOREPLACE) != 0)
      code = errno;
    if (code == EEXIST) {
      ::unlinkat(infos->get(), info_name.c_str(), 0);
      continue;
    }
    if (code != 0) {
      ::unlinkat(infos->get(), info_name.c_str(), 0);
      return system_error(code);
    }
    ::fsync(files->get());
    ::fsync(parent->dir.get());
    return {};
  }
  return system_error(EEXIST);
}

util::Status write_file_beneath(const fs::path& root, const fs::path& path, std::string_view bytes, Landing landing,
                                std::optional<unsigned> mode) {
  auto parent = open_parent(root, path, true);
  if (!parent) return std::move(parent).failure();
  const int dir = parent->dir.get();
  const std::string& leaf = parent->leaf;
  struct stat info{};
  auto kind = kind_at(dir, leaf, info);
  if (!kind) return std::move(kind).failure();
  const bool replacing = *kind == EntryKind::file;
  if (*kind == EntryKind::link) return refusal(kEntryIsLink);
  if (*kind == EntryKind::folder) return system_error(EISDIR);
  if (*kind == EntryKind::other) return refusal(kNotPlain);
  if (replacing && landing == Landing::new_only) return system_error(EEXIST);
  if (replacing) mode = info.st_mode & 07777;

  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
    temp = temporary_name(leaf);
    // Without a mode to keep, the kernel applies the umask as for any new file.
    out = Fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0666));
    if (!out.valid() && errno != EEXIST) return system_error(errno);
  }
  if (!out.valid()) return system_error(EEXIST);
  int code = write_all(out.get(), bytes);
  if (code == 0 && mode && ::fchmod(out.get(), *mode) != 0) code = errno;
  if (code == 0 && replacing && (info.st_uid != ::geteuid() || info.st_gid != ::getegid())) {
    if (::fchown(out.get(), info.st_uid, info.st_gid) != 0) {
      // Someone else's group or owner cannot be given; the file stays the user's.
    }
  }
  if (code == 0 && ::fsync(out.get()) != 0) code = errno;
  out = Fd();
  if (code == 0) {
    // A new file never replaces something that appeared meanwhile; a replaced one replaces
    // whatever is at the name now (a link put there is replaced, not followed).
    const int renamed = replacing ? ::renameat(dir, temp.c_str(), dir, leaf.c_str())
                                  : ::renameat2(dir, temp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) code = errno;
  }
  if (code != 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    return system_error(code);
  }
  ::fsync(dir);
  return {};
}

util::Status remove_scratch_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return {};
  const std::string prefix = scratch_prefix(parent->leaf);
  const int listed = ::dup(parent->dir.get());
  if (listed < 0) return system_error(errno);
  DIR* folder = ::fdopendir(listed);
  if (folder == nullptr) {
    const int code = errno;
    ::close(listed);
    return system_error(code);
  }
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kScratchRandom + kScratchEnd.size() && name.substr(0, prefix.size()) == prefix &&
        name.substr(name.size() - kScratchEnd.size()) == kScratchEnd)
      found.emplace_back(name);
  }
  ::closedir(folder);
  for (const auto& name : found) {
    struct stat info{};
    if (::fstatat(parent->dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid())
      ::unlinkat(parent->dir.get(), name.c_str(), 0);
  }
  return {};
}

util::Result<std::string> read_file_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return system_error(ENOENT);
  struct stat info{};
  auto in = open_plain(parent->dir.get(), parent->leaf, info);
  if (!in) return std::move(in).failure();
  int code = 0;
  std::string bytes = read_all(in->get(), code);
  if (code != 0) return system_error(code);
  return bytes;
}

util::Status copy_out_beneath(const fs::path& root, const fs::path& path, const fs::path& to) {
  auto parent = open_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return system_error(ENOENT);
  struct stat info{};
  auto in = open_plain(parent->dir.get(), parent->leaf, info);
  if (!in) return std::move(in).failure();
  // Written under a temporary name and renamed when whole: a copy cut short by a crash is
  // never taken for the backup.
  Fd folder(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return system_error(errno);
  const std::string name = to.filename().string();
  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
    temp = temporary_name(name);
    out = Fd(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() && errno != EEXIST) return system_error(errno);
  }
  if (!out.valid()) return system_error(EEXIST);
  int code = copy_fd(in->get(), out.get());
  if (code == 0 && ::fchmod(out.get(), info.st_mode & 07777) != 0) code = errno;
  if (code == 0 && ::fsync(out.get()) != 0) code = errno;
  out = Fd();
  if (code == 0 && ::renameat2(folder.get(), temp.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) != 0)
    code = errno;
  if (code != 0) {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return system_error(code);
  }
  ::fsync(folder.get());
  return {};
}

std::optional<unsigned> file_mode(const fs::path& file) {
  struct stat info{};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

util::Status move_beneath(const fs::path& root, const fs::path& from, const fs::path& to, Across across) {
  auto entry = existing_entry(root, from);
  if (!entry) return std::move(entry).failure();
  if (entry->kind == EntryKind::other) return refusal(kNotPlain);
  const Parent* source = &entry->parent;
  const EntryKind* kind = &entry->kind;
  struct stat& info = entry->info;
  auto target = open_parent(root, to, true);
  if (!target) return std::move(target).failure();
  const int from_dir = source->dir.get();
  const int to_dir = target->dir.get();
  if (::renameat2(from_dir, source->leaf.c_str(), to_dir, target->leaf.c_str(), RENAME_NOREPLACE) == 0) {
    ::fsync(to_dir);
    ::fsync(from_dir);
    return {};
  }
  if (errno != EXDEV || across == Across::rename_only) return system_error(errno);
  if (*kind == EntryKind::folder) return refusal(kFolderToOtherDrive);
  // Another file system: copy, flush, and only then delete the original.
  auto in = open_plain(from_dir, source->leaf, info);
  if (!in) return std::move(in).failure();
  Fd out(::openat(to_dir, target->leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return system_error(errno);
  int code = copy_fd(in->get(), out.get());
  if (code == 0 && ::fchmod(out.get(), info.st_mode & 07777) != 0) code = errno;
  if (code == 0 && ::fsync(out.get()) != 0) code = errno;
  if (code != 0) {
    ::unlinkat(to_dir, target->leaf.c_str(), 0);
    return system_error(code);
  }
  ::fsync(to_dir);
  if (::unlinkat(from_dir, source->leaf.c_str(), 0) != 0) return system_error(errno, "unlinkat");
  return {};
}

}  // namespace platform
