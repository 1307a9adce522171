/*
 * Unpacks a zip, tar or gzip-compressed tar into a folder, reading the file twice. The first pass
 * goes through the headers alone and judges names, links, types and recorded sizes, so a refusal
 * there leaves the disk untouched. The second pass opens the file afresh and creates folders,
 * symbolic links and files, counting what is really written against the same limit. Failures
 * travel back as a status whose kind tells a malformed archive, one that is too large and a full
 * disk apart.
 */
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "util/entry_name.h"

namespace platform {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;

util::Error format_error(std::string text) { return util::fail(std::move(text), util::ErrorKind::malformed); }
util::Error io_error(const char* call, std::string text, int code = 0) {
  return util::fail_call(call, code, std::move(text));
}

// libarchive gives a null text when it has recorded no error, and a std::string must not be built
// from null.
std::string describe(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "archive illisible";
}

// On failure the handle stays in `reader`, so its error text can still be read; the caller's
// Reader frees it.
util::Status open_reader(const std::filesystem::path& file, Reader& reader) {
  reader.reset(archive_read_new());
  if (!reader) return io_error("archive_read_new", "archive_read_new");
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  if (archive_read_open_filename(reader.get(), file.c_str(), 65536) != ARCHIVE_OK) {
    const int code = archive_errno(reader.get());
    // A file that cannot be opened is the disk's fault; one that opens but is no archive is not.
    if (code == ENOENT || code == EACCES || code == EIO) {
      return util::fail_call("archive_read_open_filename", code, describe(reader.get()),
                             code == ENOENT ? util::ErrorKind::not_found : util::ErrorKind::failed);
    }
    return format_error(describe(reader.get()));
  }
  return {};
}

util::Error too_big(std::uint64_t max_bytes) {
  return util::fail("l'archive dépasse " + std::to_string(max_bytes) + " octets une fois dépaquetée",
                    util::ErrorKind::too_large);
}

// A write error: the disk's fault, told apart when the volume is full.
util::Error write_error(const char* call, const std::filesystem::path& target, int code) {
  return util::fail_call(call, code, target.string() + " : " + std::strerror(code),
                         code == ENOSPC || code == EDQUOT ? util::ErrorKind::disk_full : util::ErrorKind::failed);
}

// First pass: every name and link is judged before anything is written, and the
// recorded sizes are added up.
util::Status check_entries(const std::filesystem::path& file, std::uint64_t max_bytes) {
  Reader reader;
  TRY(open_reader(file, reader));
  archive_entry* entry = nullptr;
  std::uint64_t total = 0;
  for (;;) {
    // Warnings rank above ARCHIVE_WARN or equal to it, so the walk goes on after them; only failed
    // and fatal results stop it.
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return format_error(describe(reader.get()));
    const char* name = archive_entry_pathname(entry);
    const std::string text = name != nullptr ? name : "";
    if (!util::safe_entry_name(text)) return format_error("nom d'entrée refusé : " + text);
    // Asked before the type, because a hard link entry can present itself as a regular file.
    if (archive_entry_hardlink(entry) != nullptr) return format_error("lien refusé : " + text);
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !util::safe_link_target(text, target)) return format_error("lien refusé : " + text);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return format_error("type d'entrée refusé : " + text);
    }
    // An entry may carry no recorded size, as in a streamed zip; it passes here and is counted
    // only while it is written.
    if (type == AE_IFREG && archive_entry_size_is_set(entry) != 0) {
      const la_int64_t size = archive_entry_size(entry);
      // `total` never exceeds `max_bytes`, so the subtraction cannot wrap, whereas adding first
      // could. With a limit of 100 and a total of 70, a size of 30 passes and 31 is refused.
      if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes - total) return too_big(max_bytes);
      total += static_cast<std::uint64_t>(size);
    }
  }
}

util::Status make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    // std::errc has no member for an exceeded quota, hence the comparison with the raw number.
    const bool full = ec == std::errc::no_space_on_device || ec.value() == EDQUOT;
    return util::fail_call("create_directories", ec.value(), folder.string() + " : " + ec.message(),
                           full ? util::ErrorKind::disk_full : util::ErrorKind::failed);
  }
  return {};
}

// `budget` is what the archive may still take; the entry's extent (holes included)
// is taken from it as it is written, whatever the entry's recorded size said.
util::Status write_entry(archive* reader, const std::filesystem::path& target, mode_t mode,
                                       std::uint64_t& budget, std::uint64_t max_bytes) {
  // O_EXCL and O_NOFOLLOW: an entry never writes through a link or over an earlier entry.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return write_error("open", target, errno);
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  // The furthest end reached, not the sum of the blocks: 10 bytes at 0 and 20 bytes at 50 give 70.
  std::uint64_t extent = 0;
  // Failures past this point are kept here instead of returned, so that every path reaches the one
  // close below.
  util::Status failure;
  for (;;) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // Stricter than for headers: even a warning ends the entry.
    if (r != ARCHIVE_OK) {
      failure = io_error("archive_read_data_block", describe(reader), archive_errno(reader));
      break;
    }
    // The offset is compared first so that `budget - offset` cannot wrap. With a budget of 100, a
    // block at 50 may hold up to 50 bytes.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > budget || size > budget - static_cast<std::uint64_t>(offset)) {
      failure = too_big(max_bytes);
      break;
    }
    if (static_cast<std::uint64_t>(offset) + size > extent) extent = static_cast<std::uint64_t>(offset) + size;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      failure = io_error("lseek", std::strerror(errno), errno);
      break;
    }
    const auto* bytes = static_cast<const char*>(block);
    while (size > 0) {
      // A write may take only part of the block; the loop moves on by what was taken until nothing
      // is left.
      const ssize_t n = ::write(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = write_error("write", target, errno);
        break;
      }
      if (n == 0) {
        failure = io_error("write", target.string() + " : failed to write whole buffer");
        break;
      }
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    // The breaks in the write loop leave only that loop; this one stops reading further blocks.
    if (!failure.ok()) break;
  }
  // Some file systems report a delayed write error only at close. An earlier failure is kept,
  // since it came first.
  if (::close(fd) != 0 && failure.ok()) failure = write_error("close", target, errno);
  if (failure.ok()) budget -= extent;
  return failure;
}

}  // namespace

// `max_bytes` bounds the whole unpacked content, not each file. A failure in the second pass ends
// the unpacking and leaves in place what was already created.
util::Status unpack_archive(const std::filesystem::path& archive_file, const std::filesystem::path& folder,
                            std::uint64_t max_bytes) {
  TRY(check_entries(archive_file, max_bytes));
  std::uint64_t budget = max_bytes;
  TRY(make_folders(folder));
  // A libarchive reader only moves forward, so the second pass needs a new one.
  Reader reader;
  TRY(open_reader(archive_file, reader));
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return format_error(describe(reader.get()));
    std::string name = archive_entry_pathname(entry);
    // Folder names often end in a slash; with it, `parent_path()` of "a/b/" would give "a/b"
    // instead of "a".
    if (!name.empty() && name.back() == '/') name.pop_back();
    const auto target = folder / name;
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      TRY(make_folders(target));
      continue;
    }
    // An archive need not list a folder before the files in it, or at all.
    TRY(make_folders(target.parent_path()));
    if (type == AE_IFLNK) {
      // symlink does not replace an existing path, so a name already taken ends the unpacking with
      // an error.
      if (::symlink(archive_entry_symlink(entry), target.c_str()) != 0) return write_error("symlink", target, errno);
      continue;
    }
    // Programs keep their execute bits; nothing becomes writable or readable by others.
    const mode_t mode = (archive_entry_perm(entry) & 0100) != 0 ? 0700 : 0600;
    // The owner's execute bit alone decides the mode: 0755 becomes 0700 and 0644 becomes 0600.
    // `budget` shrinks with each file, so later entries get only what earlier ones left.
    TRY(write_entry(reader.get(), target, mode, budget, max_bytes));
  }
}

}  // namespace platform
