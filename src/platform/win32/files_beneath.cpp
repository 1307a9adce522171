/*
 * Reads, writes, copies, moves and removes entries that must lie below a given root, without
 * following links under it. The operations start by splitting the path into names and opening the
 * folders one by one from the root down, in hold_parent; these handles stay open until the
 * operation ends, so the checked folders cannot be swapped meanwhile. The entry itself is then
 * opened without following it and sorted by kind. New content goes to a temporary file beside its
 * target, is flushed, and only then gets the final name.
 */
#include "platform/files_beneath.h"

#include "platform/file_moves.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <vector>

#include "platform/win32/error_facts.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Sole owner of a system handle, closed when the object goes or is assigned over. A moved-from
// object holds INVALID_HANDLE_VALUE, so nothing is closed twice; assigning an empty Handle() is
// how the code below closes early.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (valid()) CloseHandle(handle_);
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // Both values count as empty, because some Windows calls report failure with
  // INVALID_HANDLE_VALUE and others with null.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The system's text with its kind and code; `call` names the call that failed, empty where
// the code stands for what was found (a missing entry, a folder where a file was asked).
util::Error system_error(DWORD code, const char* call = "") {
  return util::fail_call(call, code, win32::error_text(code), win32::kind_of(code));
}
util::Error refusal(std::string_view what) { return util::fail(std::string(what), util::ErrorKind::refused); }

bool is_missing_code(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A link or a junction: a reparse point whose tag says it names another place
// (IsReparseTagNameSurrogate: bit 0x20000000 of the tag). Other reparse points, such as
// files kept in the cloud, are the user's files in place.
constexpr DWORD kNameSurrogateBit = 0x20000000;

// What look_at learned from an open handle; judging the handle and not the path means the facts
// belong to the very object that was opened.
struct Seen {
  DWORD attributes = 0;
  DWORD tag = 0;
  DWORD type = FILE_TYPE_UNKNOWN;
};

Seen look_at(HANDLE handle) {
  Seen seen;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    seen.attributes = info.FileAttributes;
    seen.tag = info.ReparseTag;
  } else {
    BY_HANDLE_FILE_INFORMATION basic{};
    if (GetFileInformationByHandle(handle, &basic)) seen.attributes = basic.dwFileAttributes;
  }
  seen.type = GetFileType(handle);
  return seen;
}

bool is_link(const Seen& seen) {
  return (seen.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (seen.tag & kNameSurrogateBit) != 0;
}

// The order matters: a junction also carries the directory attribute, so links must be sorted out
// before folders. Devices and pipes are not of the disk type and end as other.
EntryKind kind_of(const Seen& seen) {
  if (is_link(seen)) return EntryKind::link;
  if (seen.type != FILE_TYPE_DISK) return EntryKind::other;
  if ((seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  return EntryKind::file;
}

// The path the system really reaches through a handle, in the drive-letter form, without
// the "\\?\" prefix.
std::wstring final_path(HANDLE handle) {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      // The prefix "\\?\UNC\" has 8 characters, so \\?\UNC\server\share becomes \\server\share. It
      // must be tested before the shorter "\\?\", which it also starts with.
      if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
      if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
      return path;
    }
    // When the buffer is too small, n is the size needed, and the next round tries again with that
    // much room.
    buffer.resize(n + 1);
  }
}

// Makes paths comparable: "C:\Data\" and "c:\data" both become "c:\data". A drive root becomes
// "c:", so that the separator expected after the root in lies_beneath is still there in "c:\x".
std::wstring folded(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

// Whether what a handle reaches lies in the root (or is the root itself).
bool lies_beneath(HANDLE handle, const std::wstring& root_final) {
  const std::wstring reached = folded(final_path(handle));
  // A path that could not be found out counts as outside.
  if (reached.empty() || root_final.empty()) return false;
  if (reached == root_final) return true;
  // The separator after the root is required, or c:\data2 would pass as lying in c:\data.
  return reached.size() > root_final.size() && reached.compare(0, root_final.size(), root_final) == 0 &&
         reached[root_final.size()] == L'\\';
}

// Splits the part of the path below the root into plain names: for the root C:\data, the path
// C:\data\a\..\b\c.txt gives "b" and "c.txt". The root itself, a relative path, another drive or a
// path that climbs out gives nothing. This works on the text alone; links are checked later on the
// open handles.
std::optional<std::vector<std::wstring>> components_below(const fs::path& root, const fs::path& path) {
  if (root.empty() || !root.is_absolute() || !path.is_absolute()) return std::nullopt;
  const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || rel == ".") return std::nullopt;
  std::vector<std::wstring> parts;
  for (const auto& part : rel) {
    const std::wstring name = part.wstring();
    // A colon would name a stream of a file or a drive, not an entry in the folder.
    if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/:") != std::wstring::npos)
      return std::nullopt;
    parts.push_back(name);
  }
  return parts;
}

// A folder held open: without FILE_SHARE_DELETE nobody can rename, delete or replace it
// while it is held, so the path through it stays the one that was checked.
// The root itself is trusted: it is reached through links and not pinned.
Handle hold(const fs::path& folder, DWORD& code, bool is_root) {
  // Backup semantics are what allow a folder to be opened at all. Below the root a link is opened
  // as itself, so that hold_parent can see and refuse it.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (is_root ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (is_root ? FILE_SHARE_DELETE : 0);
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING, flags,
                              nullptr);
  code = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return Handle(handle);
}

// The folder and leaf paths can be relied on only while the handles in `held` are open, so a
// Parent has to live until the last system call that uses them.
struct Parent {
  std::vector<Handle> held;  // the root and every folder down to the parent
  fs::path folder;
  fs::path leaf;
  std::wstring root_final;
  bool missing = false;
};

// Walks from the root down to the parent, opening and checking each folder before going deeper.
// For the root C:\data and the path C:\data\a\b.txt, it holds C:\data and C:\data\a and sets the
// leaf to b.txt. With keep_last 0 the last name is treated as a folder as well and the leaf stays
// empty. With `create`, missing folders are made on the way.
util::Result<Parent> hold_parent(const fs::path& root, const fs::path& path, bool create, std::size_t keep_last = 1) {
  const auto parts = components_below(root, path);
  if (!parts) return refusal(kNotBeneath);
  Parent parent;
  DWORD code = 0;
  Handle top = hold(root, code, true);
  if (!top.valid()) return system_error(code);
  parent.root_final = folded(final_path(top.get()));
  parent.held.push_back(std::move(top));
  fs::path folder = root;
  const std::size_t count = parts->size() - keep_last;
  for (std::size_t i = 0; i < count; ++i) {
    folder /= (*parts)[i];
    Handle next = hold(folder, code, false);
    if (!next.valid() && is_missing_code(code) && create) {
      // Somebody else may have made the folder in between; that is accepted, since it is opened
      // and checked like any other.
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return system_error(GetLastError());
      next = hold(folder, code, false);
    }
    if (!next.valid()) {
      // Still missing after making it: something there that is no folder (a dangling link).
      if (is_missing_code(code) && !create) {
        // The folder and leaf are not filled in here, so callers that pass create = false must
        // test `missing` before they use them.
        parent.missing = true;
        return parent;
      }
      return system_error(code);
    }
    // The checks come after the open: the folder is already pinned, so what is seen here stays
    // true while it is held.
    const Seen seen = look_at(next.get());
    if (is_link(seen)) return refusal(kLinkOnTheWay);
    if ((seen.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return system_error(ERROR_DIRECTORY);
    parent.held.push_back(std::move(next));
  }
  // Compares where the system really ended up with where the root really is, as a last check on
  // the whole way.
  if (!lies_beneath(parent.held.back().get(), parent.root_final)) return refusal(kLinkOnTheWay);
  parent.folder = folder;
  if (keep_last == 1) parent.leaf = parts->back();
  return parent;
}

// Opens the entry itself, never following a link; nothing when it is missing.
util::Result<Handle> open_entry(const Parent& parent, DWORD access, Seen& seen) {
  const fs::path entry = parent.folder / parent.leaf;
  HANDLE handle = CreateFileW(entry.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An empty handle inside a successful result means "missing"; callers test valid() after
    // testing the result. `seen` is filled only when the entry was found.
    if (is_missing_code(code)) return Handle();
    return system_error(code);
  }
  Handle opened(handle);
  seen = look_at(opened.get());
  return opened;
}

// Opens the entry for reading and lets only a file through; unlike open_entry, it makes a missing
// entry an error. The place is checked again on the file's own handle.
util::Result<Handle> open_plain(const Parent& parent, Seen& seen) {
  auto opened = open_entry(parent, GENERIC_READ, seen);
  if (!opened) return std::move(opened).failure();
  if (!opened->valid()) return system_error(ERROR_FILE_NOT_FOUND);
  switch (kind_of(seen)) {
    case EntryKind::link: return refusal(kEntryIsLink);
    case EntryKind::other: return refusal(kNotPlain);
    case EntryKind::folder: return system_error(ERROR_DIRECTORY);
    default: break;
  }
  if (!lies_beneath(opened->get(), parent.root_final)) return refusal(kLinkOnTheWay);
  return opened;
}

// Returns a system error code, 0 when all bytes are written. WriteFile takes a 32-bit length, so 3
// GiB go out as three pieces of 1 GiB.
DWORD write_all(HANDLE handle, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) return GetLastError();
    // A call that succeeds without writing would otherwise repeat forever, so it is reported as a
    // full disk.
    if (written == 0) return ERROR_DISK_FULL;
    done += written;
  }
  return 0;
}

// Appends to `bytes` until a read returns nothing, which marks the end of the file. After an
// error, what was read so far is still in `bytes`, so callers must look at the code first.
DWORD read_all(HANDLE handle, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) return GetLastError();
    if (got == 0) return 0;
    bytes.append(buffer, got);
  }
}

// Shared by temporary_name and remove_scratch_beneath, which finds leftovers by it. Cutting the
// leaf to 64 characters keeps the whole temporary name to at most 95.
std::wstring scratch_prefix(const std::wstring& leaf) { return L"." + leaf.substr(0, 64) + L".velorin-"; }

std::wstring temporary_name(const std::wstring& leaf) {
  static const wchar_t digits[] = L"0123456789abcdef";
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  unsigned long long mix = static_cast<unsigned long long>(counter.QuadPart) ^
                           (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
                           (static_cast<unsigned long long>(GetCurrentThreadId()) << 20);
  static std::atomic<unsigned> calls{0};
  // The call count sits in the top 12 bits, so calls within the same clock tick get different
  // names. A clash is still possible; exclusive creation in create_new catches it.
  mix ^= static_cast<unsigned long long>(++calls) << 52;
  std::wstring name = scratch_prefix(leaf);
  // Writes exactly 16 hex digits, the lowest first. The search pattern in remove_scratch_beneath
  // has 16 question marks and must change together with this number.
  for (int i = 0; i < 16; ++i, mix >>= 4) name.push_back(digits[mix & 15]);
  return name + L".part";
}

// Creates a new file exclusively (never through a link) and checks where it really is.
util::Result<Handle> create_new(const fs::path& file, const std::wstring& root_final, DWORD& code) {
  // Sharing is 0, so nobody else can open the file while it is being written. CREATE_NEW fails if
  // anything has the name already, and callers then try another one.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  code = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (handle == INVALID_HANDLE_VALUE) return system_error(code);
  Handle created(handle);
  // An empty root_final skips the check; copy_out_beneath uses this for a target that need not lie
  // below the root.
  if (!root_final.empty() && !lies_beneath(created.get(), root_final)) {
    // The handle has to be closed first, because its share mode would block the delete. `code`
    // stays 0 here, so the callers' retry loops stop at this refusal.
    created = Handle();
    DeleteFileW(file.c_str());
    return refusal(kLinkOnTheWay);
  }
  return created;
}

}  // namespace

// A missing entry, or a missing folder on the way to it, is an answer here and not an error.
util::Result<EntryKind> entry_kind_beneath(const fs::path& root, const fs::path& path) {
  auto parent = hold_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return EntryKind::missing;
  Seen seen;
  auto opened = open_entry(*parent, FILE_READ_ATTRIBUTES, seen);
  if (!opened) return std::move(opened).failure();
  if (!opened->valid()) return EntryKind::missing;
  return kind_of(seen);
}

util::Status make_folders_beneath(const fs::path& root, const fs::path& folder) {
  // With keep_last 0 the last name is made and checked like the folders above it; a folder that is
  // there already counts as success.
  auto parent = hold_parent(root, folder, true, 0);
  if (!parent) return std::move(parent).failure();
  return {};
}

// The entry at the path, which must be there and must not be a link, with the folders on
// the way still held.
struct Existing {
  Parent parent;
  EntryKind kind;
};

util::Result<Existing> existing_entry(const fs::path& root, const fs::path& path) {
  auto parent = hold_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return system_error(ERROR_PATH_NOT_FOUND);
  Seen seen;
  auto entry = open_entry(*parent, FILE_READ_ATTRIBUTES, seen);
  if (!entry) return std::move(entry).failure();
  if (!entry->valid()) return system_error(ERROR_FILE_NOT_FOUND);
  const EntryKind kind = kind_of(seen);
  if (kind == EntryKind::link) return refusal(kEntryIsLink);
  // Moving the Parent takes its open handles along, so the folders stay pinned for the caller; the
  // entry's own handle closes on return.
  return Existing{std::move(*parent), kind};
}

util::Status remove_empty_folder_beneath(const fs::path& root, const fs::path& folder) {
  auto entry = existing_entry(root, folder);
  if (!entry) return std::move(entry).failure();
  if (entry->kind != EntryKind::folder) return system_error(ERROR_DIRECTORY);
  // The system removes it only while it is empty.
  if (!RemoveDirectoryW((entry->parent.folder / entry->parent.leaf).c_str())) return system_error(GetLastError(), "RemoveDirectoryW");
  return {};
}

util::Status trash_beneath(const fs::path& root, const fs::path& path) {
  auto entry = existing_entry(root, path);
  if (!entry) return std::move(entry).failure();
  if (entry->kind == EntryKind::other) return refusal(kNotPlain);
  // The folders on the way stay held, so the path given to the Recycle Bin is the one checked.
  return move_to_trash(entry->parent.folder / entry->parent.leaf);
}

// Makes missing folders on the way, looks at what is at the path, writes a temporary file next to
// it and moves that into place. Readers of the target thus find the old or the new content, not a
// half-written file.
util::Status write_file_beneath(const fs::path& root, const fs::path& path, std::string_view bytes, Landing landing,
                                std::optional<unsigned>) {
  auto parent = hold_parent(root, path, true);
  if (!parent) return std::move(parent).failure();
  Seen seen;
  auto existing = open_entry(*parent, FILE_READ_ATTRIBUTES, seen);
  if (!existing) return std::move(existing).failure();
  const bool replacing = existing->valid();
  if (replacing) {
    switch (kind_of(seen)) {
      case EntryKind::link: return refusal(kEntryIsLink);
      case EntryKind::other: return refusal(kNotPlain);
      case EntryKind::folder: return system_error(ERROR_DIRECTORY);
      default: break;
    }
    // Found before anything is written; a file that appears after this point is caught by the
    // final move, which does not replace when `replacing` is false.
    if (landing == Landing::new_only) return system_error(ERROR_FILE_EXISTS);
  }
  *existing = Handle();
  const fs::path target = parent->folder / parent->leaf;
  fs::path temp;
  util::Result<Handle> out = system_error(ERROR_FILE_EXISTS);
  // Only a name clash is worth another try; any other failure ends the loop at once. After 16
  // clashes the caller gets the "file exists" error.
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = parent->folder / temporary_name(parent->leaf.wstring());
    DWORD failure = 0;
    out = create_new(temp, parent->root_final, failure);
    if (out || failure != ERROR_FILE_EXISTS) break;
  }
  if (!out) return std::move(out).failure();
  DWORD code = write_all(out->get(), bytes);
  // Flushed before the rename, so that the final name does not come to stand for content that is
  // still only in the cache.
  if (code == 0 && !FlushFileBuffers(out->get())) code = GetLastError();
  *out = Handle();
  // The temporary file is closed by now, which the move needs, since it was opened without
  // sharing.
  if (code == 0) {
    // A replaced file keeps its attributes and access rules; a new one never replaces
    // something that appeared meanwhile.
    bool moved = false;
    if (replacing) {
      moved = ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
      // Where ReplaceFileW does not succeed, a plain replacing rename is tried; then the new
      // file's own attributes apply.
      if (!moved) moved = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    } else {
      moved = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    if (!moved) code = GetLastError();
  }
  if (code != 0) {
    // After a failed write or move, the temporary file is removed.
    DeleteFileW(temp.c_str());
    return system_error(code);
  }
  return {};
}

// Deletes temporary files that an interrupted write for this path left behind. Nothing to find, or
// a missing folder, counts as success, and a file that cannot be deleted is passed over.
util::Status remove_scratch_beneath(const fs::path& root, const fs::path& path) {
  auto parent = hold_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return {};
  const std::wstring pattern = scratch_prefix(parent->leaf.wstring()) + L"????????????????.part";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((parent->folder / pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  // The names are collected first and deleted after the search is closed, so the listing does not
  // run over a folder that is changing.
  std::vector<fs::path> names;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      names.push_back(parent->folder / found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const auto& name : names) DeleteFileW(name.c_str());
  return {};
}

// Loads the whole file into memory; on an error no partial content is returned.
util::Result<std::string> read_file_beneath(const fs::path& root, const fs::path& path) {
  auto parent = hold_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return system_error(ERROR_PATH_NOT_FOUND);
  Seen seen;
  auto in = open_plain(*parent, seen);
  if (!in) return std::move(in).failure();
  std::string bytes;
  if (const DWORD code = read_all(in->get(), bytes); code != 0) return system_error(code);
  return bytes;
}

// The source must lie below the root, but `to` is used as given, and its folder must exist
// already. The content passes through memory as a whole.
util::Status copy_out_beneath(const fs::path& root, const fs::path& path, const fs::path& to) {
  auto parent = hold_parent(root, path, false);
  if (!parent) return std::move(parent).failure();
  if (parent->missing) return system_error(ERROR_PATH_NOT_FOUND);
  Seen seen;
  auto in = open_plain(*parent, seen);
  if (!in) return std::move(in).failure();
  // Written under a temporary name and renamed when whole: a copy cut short by a crash is
  // never taken for the backup.
  fs::path temp;
  util::Result<Handle> out = system_error(ERROR_FILE_EXISTS);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = to.parent_path() / temporary_name(to.filename().wstring());
    DWORD failure = 0;
    out = create_new(temp, L"", failure);
    if (out || failure != ERROR_FILE_EXISTS) break;
  }
  if (!out) return std::move(out).failure();
  std::string bytes;
  DWORD code = read_all(in->get(), bytes);
  if (code == 0) code = write_all(out->get(), bytes);
  if (code == 0 && !FlushFileBuffers(out->get())) code = GetLastError();
  *out = Handle();
  // Without the replace flag, a file that already has the name `to` makes the move fail; it stays
  // as it was and the temporary copy is deleted.
  if (code == 0 && !MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) code = GetLastError();
  if (code != 0) {
    DeleteFileW(temp.c_str());
    return system_error(code);
  }
  return {};
}

std::optional<unsigned> file_mode(const fs::path&) { return std::nullopt; }

// Holds the folders of both ends during the move. The target's folders are made first and remain
// even when the move then fails.
util::Status move_beneath(const fs::path& root, const fs::path& from, const fs::path& to, Across across) {
  auto entry = existing_entry(root, from);
  if (!entry) return std::move(entry).failure();
  const EntryKind kind = entry->kind;
  if (kind == EntryKind::other) return refusal(kNotPlain);
  const Parent* source = &entry->parent;
  auto target = hold_parent(root, to, true);
  if (!target) return std::move(target).failure();
  const fs::path source_path = source->folder / source->leaf;
  const fs::path target_path = target->folder / target->leaf;
  // A plain rename comes first and does not replace an existing target. Only the "not the same
  // device" error leads on to copying, and only when the caller allows it and the entry is not a
  // folder.
  if (MoveFileExW(source_path.c_str(), target_path.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD code = GetLastError();
  if (code != ERROR_NOT_SAME_DEVICE || across == Across::rename_only) return system_error(code);
  if (kind == EntryKind::folder) return refusal(kFolderToOtherDrive);
  // Another drive: copy, flush, and only then delete the original.
  if (!MoveFileExW(source_path.c_str(), target_path.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return system_error(GetLastError());
  return {};
}

}  // namespace platform
