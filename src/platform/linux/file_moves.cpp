/*
 * Copies and renames files without overwriting, and moves them to and from the desktop trash. GIO
 * puts items into the trash, while listing and restoring read the home trash folder directly: a
 * TrashItem's id is the name shared by the stored content and its .trashinfo description.
 * Restoring goes through rename_no_replace, so it keeps to the same rule as the other moves.
 */
#include "platform/file_moves.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string errno_text(int code) { return std::strerror(code); }

// Owns one descriptor and closes it on each way out. It cannot be copied, since two owners would
// close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::filesystem::path trash_dir() { return std::filesystem::path(g_get_user_data_dir()) / "Trash"; }

}  // namespace

util::Status copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return util::fail(errno_text(errno));
  struct stat info{};
  if (fstat(in.get(), &info) != 0) return util::fail(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return util::fail(errno_text(EISDIR));
  // O_EXCL makes creation fail when the name exists, even as a dangling link. It also means that
  // the unlink calls below remove a file made here, not one that was there before. The source's
  // mode is reduced by the umask.
  Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
  if (out.get() < 0) return util::fail(errno_text(errno));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    bool failed = n < 0;
    // A write may take fewer bytes than offered, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; !failed && done < n;) {
      const ssize_t w = write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) failed = true;
      else done += w;
    }
    if (failed) {
      // Saved first, because unlink can change errno.
      const int code = errno;
      unlink(to.c_str());
      return util::fail(errno_text(code));
    }
  }
  // Some write errors show up only when the data is flushed; success is reported after that.
  if (fsync(out.get()) != 0) {
    const int code = errno;
    unlink(to.c_str());
    return util::fail(errno_text(code));
  }
  return {};
}

// Device and inode as text, such as "2049:131". Hard links to one file share it, and a symbolic
// link gives its own identity, not its target's. An inode number can be used again once the file
// is deleted.
std::optional<std::string> file_identity(const std::filesystem::path& path) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

util::Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so a file created meanwhile is not lost. Across
  // file systems this fails instead of copying.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return util::fail(errno_text(errno));
}

bool is_trashed_from(const TrashItem& item, const std::filesystem::path& path) {
  return item.original.lexically_normal() == path.lexically_normal();
}

// GIO fails where no trash can take the item; it never deletes in its place.
TrashObstacle trash_obstacle(const std::filesystem::path&) { return TrashObstacle::none; }

util::Status move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "trash";
  g_clear_error(&error);
  return util::fail(message);
}

// The home trash of the freedesktop layout: info/NAME.trashinfo describes files/NAME.
util::Result<std::vector<TrashItem>> list_trash() {
  std::vector<TrashItem> items;
  const auto info_dir = trash_dir() / "info";
  std::error_code error;
  if (!std::filesystem::exists(info_dir, error)) return items;
  std::vector<std::pair<std::int64_t, std::filesystem::path>> found;
  for (std::filesystem::directory_iterator it(info_dir, error), end; !error && it != end; it.increment(error)) {
    const auto& file = it->path();
    if (file.extension() != ".trashinfo") continue;
    std::ifstream in(file, std::ios::binary);
    std::string line, path_value;
    bool in_group = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Path counts only inside the [Trash Info] group; other groups may hold a key of the same
      // name.
      if (line.rfind('[', 0) == 0) in_group = line == "[Trash Info]";
      else if (in_group && line.rfind("Path=", 0) == 0) path_value = line.substr(5);
    }
    if (path_value.empty()) continue;
    // The path is stored percent-encoded: "/home/a%20b" becomes "/home/a b". A malformed escape
    // gives null, and the entry is skipped.
    char* unescaped = g_uri_unescape_string(path_value.c_str(), nullptr);
    if (unescaped == nullptr) continue;
    std::filesystem::path original(unescaped);
    g_free(unescaped);
    if (!original.is_absolute()) continue;  // relative paths belong to another volume's trash
    struct stat info{};
    if (stat(file.c_str(), &info) != 0) continue;
    TrashItem item;
    item.original = original.lexically_normal();
    // Nanoseconds since the epoch, taken from the description file's modification time, not from
    // its DeletionDate line.
    item.deleted_at = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Only the last extension goes: "a.txt.trashinfo" gives "a.txt", the name under files.
    item.id = file.stem().string();
    items.push_back(std::move(item));
  }
  if (error) return util::fail(error.message());
  // Oldest first; the same instant is ordered by the name the trash gave (a.txt before a.2.txt).
  std::stable_sort(items.begin(), items.end(), [](const TrashItem& a, const TrashItem& b) {
    if (a.deleted_at != b.deleted_at) return a.deleted_at < b.deleted_at;
    if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
    return a.id < b.id;
  });
  return items;
}

std::filesystem::path trashed_content(const TrashItem& item) {
  // The id must be a single name, so that the joined path stays inside the files folder. An empty
  // path is the answer for a bad id.
  if (item.id.empty() || item.id.find('/') != std::string::npos || item.id == "." || item.id == "..") return {};
  return trash_dir() / "files" / item.id;
}

util::Status restore_from_trash(const TrashItem& item) {
  if (item.id.empty() || item.id.find('/') != std::string::npos || item.id == "." || item.id == "..")
    return util::fail(errno_text(EINVAL));
  const auto stored = trash_dir() / "files" / item.id;
  std::error_code error;
  // A failure here is not checked, because the rename below then fails and reports it.
  std::filesystem::create_directories(item.original.parent_path(), error);
  if (auto moved = rename_no_replace(stored, item.original); !moved) return moved;
  // Removed only once the content is back; until then the description is what links it to its
  // original place.
  std::filesystem::remove(trash_dir() / "info" / (item.id + ".trashinfo"), error);
  return {};
}

}  // namespace platform
