// Zip archives read with zlib: the central directory names every entry, each one is
// checked before anything is written, then inflated with its CRC-32 verified.
#include "platform/archive.h"

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32/wide.h"
#include "util/entry_name.h"

namespace platform {
namespace {

// Unpacks a zip archive into a folder within a byte limit. The central directory is parsed whole
// into a list first, the recorded sizes are summed against the limit, and only then are folders
// and files created in directory order. Offsets, sizes and CRC come from that list, while the
// local header is read just to find where an entry's data begins. Reads of the archive go through
// one bounds-checked function, and the file handle and length it relies on are set by open, which
// must come first. The first error ends the work, and what was already written stays in the
// folder.
util::Error format_error(std::string text) { return util::fail(std::move(text), util::ErrorKind::malformed); }
util::Error io_error(const char* call, std::string text, DWORD code = 0) { return util::fail_call(call, code, std::move(text)); }
// A read of the archive itself that the system refused.
util::Error read_error(const char* call, DWORD code) {
  // Only a missing file or path is reported as not_found; a sharing violation or a denied access
  // stays a plain failure.
  return util::fail_call(call, code, win32::error_text(code),
                         code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? util::ErrorKind::not_found
                                                                                      : util::ErrorKind::failed);
}

// Windows has two codes for a full volume, and either may come back from a write.
bool disk_full(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// A write error: the disk's fault, told apart when the volume is full.
util::Error write_error(const char* call, const std::filesystem::path& target, DWORD code) {
  return util::fail_call(call, code, util::path_to_utf8(target) + " : " + win32::error_text(code),
                         disk_full(code) ? util::ErrorKind::disk_full : util::ErrorKind::failed);
}

// Zip fields are little-endian and may be unaligned, so they are put together byte by byte. The
// bytes 50 4b 05 06 give 0x4b50 and 0x0605, hence 0x06054b50 from u32. Neither function checks
// bounds: the caller must have 2 or 4 bytes there.
std::uint32_t u16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8); }
std::uint32_t u32(const unsigned char* p) { return u16(p) | (u16(p + 2) << 16); }

// Closes its handle on every way out of a scope, so the early returns below need no cleanup of
// their own.
struct File {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~File() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

struct Entry {
  std::string name;
  std::uint32_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  std::uint64_t size = 0;
  // Position of the entry's local header from the start of the archive, not of its data.
  std::uint64_t local_offset = 0;
  bool folder = false;
};

class Zip {
 public:
  util::Status open(const std::filesystem::path& file) {
    file_.h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_.h == INVALID_HANDLE_VALUE) return read_error("CreateFileW", GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.h, &size)) return read_error("GetFileSizeEx", GetLastError());
    // read_at measures every range against this length, taken once; the share mode given above
    // keeps other processes from opening the file for writing meanwhile.
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    return {};
  }

  util::Status read_at(std::uint64_t offset, void* out, std::size_t count) {
    // Subtracting after the first test avoids the overflow that offset + count could have. With a
    // size of 100, offset 90 accepts a count of 10 and refuses 11.
    if (offset > size_ || count > size_ - offset) return format_error("archive tronquée");
    // The position travels in the OVERLAPPED structure, so no separate seek is needed. It is split
    // into two 32-bit halves and must be renewed after each part.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
      DWORD got = 0;
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
      if (!ReadFile(file_.h, bytes, part, &got, &at)) return read_error("ReadFile", GetLastError());
      // A read of zero bytes would leave count unchanged and the loop would never end.
      if (got == 0) return format_error("archive tronquée");
      bytes += got;
      count -= got;
      offset += got;
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    }
    return {};
  }

  util::Status directory(std::vector<Entry>& entries) {
    // The end record takes 22 bytes and may be followed by a comment of at most 65535, so it has
    // to start within this tail.
    const std::uint64_t tail_size = std::min<std::uint64_t>(size_, 22 + 65535);
    if (tail_size < 22) return format_error("pas une archive zip");
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_size));
    TRY(read_at(size_ - tail_size, tail.data(), tail.size()));
    // Searches backwards from the last place where a whole record fits: in a 100-byte file that is
    // 78. Testing for 0 before the decrement keeps the unsigned index from wrapping.
    std::size_t at = tail.size() - 22;
    for (;; --at) {
      if (u32(&tail[at]) == 0x06054b50) break;
      if (at == 0) return format_error("pas une archive zip");
    }
    const unsigned char* end = &tail[at];
    if (u16(end + 4) != 0 || u16(end + 6) != 0) return format_error("archive sur plusieurs disques non gérée");
    const std::uint32_t count = u16(end + 10);
    const std::uint32_t dir_size = u32(end + 12);
    const std::uint32_t dir_offset = u32(end + 16);
    // These all-ones values tell that the real numbers are in zip64 records, so they must not be
    // used as a count, size or offset.
    if (count == 0xffff || dir_size == 0xffffffffu || dir_offset == 0xffffffffu) return format_error("archive zip64 non gérée");
    std::vector<unsigned char> dir(dir_size);
    TRY(read_at(dir_offset, dir.data(), dir.size()));
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      // The 46 fixed bytes of a header must be inside the buffer before a field is read, hence the
      // length test comes first.
      if (pos + 46 > dir.size() || u32(&dir[pos]) != 0x02014b50) return format_error("répertoire central abîmé");
      const unsigned char* h = &dir[pos];
      const std::uint32_t name_length = u16(h + 28);
      // Name, extra field and comment follow the fixed part. A 9-byte name with neither of the
      // others puts the next header at pos + 55.
      const std::size_t next = pos + 46 + name_length + u16(h + 30) + u16(h + 32);
      if (next > dir.size()) return format_error("répertoire central abîmé");
      Entry entry;
      entry.name.assign(reinterpret_cast<const char*>(h + 46), name_length);
      // Bit 0 of the flags marks an encrypted entry.
      if ((u16(h + 8) & 1) != 0) return format_error("entrée chiffrée non gérée : " + entry.name);
      entry.method = u16(h + 10);
      // 0 is stored and 8 is deflate, the two methods extract can handle.
      if (entry.method != 0 && entry.method != 8) return format_error("méthode de compression non gérée : " + entry.name);
      entry.crc = u32(h + 16);
      entry.packed = u32(h + 20);
      entry.size = u32(h + 24);
      entry.local_offset = u32(h + 42);
      // The high byte names the system whose attribute layout was used: 3 is Unix, with the file
      // mode in the upper 16 bits, and 0 is DOS, with Windows attributes in the low bits.
      // Attributes of 0xA1FF0000 from Unix give mode 0120777, whose type bits 0120000 mean a
      // symbolic link.
      const std::uint32_t made_by = u16(h + 4) >> 8;
      const std::uint32_t unix_type = (u32(h + 38) >> 16) & 0170000;
      if (!util::safe_entry_name(entry.name)) return format_error("nom d'entrée refusé : " + entry.name);
      // Links cannot be placed safely by this reader: they are refused, never followed.
      if (made_by == 3 && unix_type == 0120000) return format_error("lien refusé : " + entry.name);
      if ((u32(h + 38) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && made_by == 0) return format_error("lien refusé : " + entry.name);
      // A trailing slash is what marks a folder; it is dropped once noted, so the name becomes an
      // ordinary path.
      entry.folder = entry.name.back() == '/';
      if (entry.folder) entry.name.pop_back();
      entries.push_back(std::move(entry));
      pos = next;
    }
    return {};
  }

  util::Status extract(const Entry& entry, const std::filesystem::path& target) {
    unsigned char local[30];
    TRY(read_at(entry.local_offset, local, sizeof local));
    if (u32(local) != 0x04034b50) return format_error("entrée abîmée : " + entry.name);
    // The name and extra lengths are read from the local header because its extra field can differ
    // from the central one. A header at 100 with a 5-byte name and no extra puts the data at 135.
    std::uint64_t data = entry.local_offset + 30 + u16(local + 26) + u16(local + 28);
    File out;
    // CREATE_NEW: an entry never replaces an earlier one nor writes through anything placed there.
    out.h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h == INVALID_HANDLE_VALUE) return write_error("CreateFileW", target, GetLastError());
    std::vector<unsigned char> in(65536);
    std::vector<unsigned char> inflated(65536);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t left = entry.packed;
    std::uint64_t written = 0;
    z_stream z{};
    const bool deflated = entry.method == 8;
    // Negative window bits select raw deflate, as zip stores it, without the zlib header and
    // checksum; that is why the CRC is computed here.
    if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return io_error("inflateInit2", "zlib");
    // Ends the inflater on every return, and does nothing for a stored entry, whose z was never
    // initialised.
    struct End {
      z_stream* z;
      bool on;
      ~End() {
        if (on) inflateEnd(z);
      }
    } end{&z, deflated};
    // Both methods write through here. The size is tested before the bytes go out, so the file
    // never grows past entry.size: with 100000 recorded, blocks of 65536 and 34464 pass and one
    // more byte fails.
    auto write = [&](const unsigned char* bytes, std::size_t count) -> util::Status {
      written += count;
      if (written > entry.size) return format_error("taille incorrecte : " + entry.name);
      crc = crc32(crc, bytes, static_cast<uInt>(count));
      while (count > 0) {
        DWORD done = 0;
        if (!WriteFile(out.h, bytes, static_cast<DWORD>(count), &done, nullptr)) return write_error("WriteFile", target, GetLastError());
        if (done == 0) return io_error("WriteFile", util::path_to_utf8(target) + " : failed to write whole buffer");
        bytes += done;
        count -= done;
      }
      return {};
    };
    // A stored entry has no end marker, so it counts as ended from the start.
    bool stream_end = !deflated;
    while (left > 0) {
      const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
      TRY(read_at(data, in.data(), part));
      data += part;
      left -= part;
      if (!deflated) {
        TRY(write(in.data(), part));
        continue;
      }
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(part);
      // One block of input can fill the output buffer many times over, so inflate is called until
      // the input is used up. Bytes after the end of the stream are read but ignored.
      while (z.avail_in > 0 && !stream_end) {
        z.next_out = inflated.data();
        z.avail_out = static_cast<uInt>(inflated.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) return format_error("données compressées abîmées : " + entry.name);
        TRY(write(inflated.data(), inflated.size() - z.avail_out));
        if (r == Z_STREAM_END) stream_end = true;
      }
    }
    if (deflated) {
      // Output still held by the inflater once all input is in.
      while (!stream_end) {
        z.next_out = inflated.data();
        z.avail_out = static_cast<uInt>(inflated.size());
        const int r = inflate(&z, Z_FINISH);
        // Z_BUF_ERROR is no failure in itself here, as it also comes when the output buffer is
        // full. Only a call that yields no bytes without reaching the end proves the data
        // truncated.
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return format_error("données compressées abîmées : " + entry.name);
        const std::size_t got = inflated.size() - z.avail_out;
        TRY(write(inflated.data(), got));
        if (r == Z_STREAM_END) stream_end = true;
        else if (got == 0) return format_error("données compressées tronquées : " + entry.name);
      }
    }
    // Too much output was stopped in write, so this catches an entry that came out short.
    if (written != entry.size) return format_error("taille incorrecte : " + entry.name);
    if (crc != entry.crc) return io_error("crc32", "CRC-32 incorrect : " + entry.name);
    return {};
  }

 private:
  File file_;
  std::uint64_t size_ = 0;
};

util::Status make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error, so repeated calls for the same path are fine.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    const bool full = disk_full(static_cast<DWORD>(ec.value())) || ec == std::errc::no_space_on_device;
    return util::fail_call("create_directories", ec.value(), util::path_to_utf8(folder) + " : " + ec.message(),
                           full ? util::ErrorKind::disk_full : util::ErrorKind::failed);
  }
  return {};
}

}  // namespace

util::Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                            std::uint64_t max_bytes) {
  Zip zip;
  TRY(zip.open(archive));
  std::vector<Entry> entries;
  TRY(zip.directory(entries));
  // Each entry is held to its recorded size while it is inflated, so the recorded
  // sizes bound what the archive takes on the disk.
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    // total never exceeds max_bytes, so the subtraction cannot wrap, while a sum could. With a
    // limit of 100 and 70 taken, 30 is accepted and 31 refused.
    if (entry.size > max_bytes - total)
      return util::fail("l'archive dépasse " + std::to_string(max_bytes) + " octets une fois dépaquetée",
                        util::ErrorKind::too_large);
    total += entry.size;
  }
  TRY(make_folders(folder));
  for (const auto& entry : entries) {
    const auto target = folder / util::path_from_utf8(entry.name);
    if (entry.folder) {
      TRY(make_folders(target));
      continue;
    }
    // An archive may list a file without an entry for its folder, or before it.
    TRY(make_folders(target.parent_path()));
    TRY(zip.extract(entry, target));
  }
  return {};
}

}  // namespace platform
