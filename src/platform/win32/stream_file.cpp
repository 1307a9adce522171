/*
 * Creates a file and writes to it in sequence through an unbuffered Windows handle.
 * create_stream_file refuses a reparse point, empties or creates the file, and hands the open
 * handle to an object that closes it when destroyed. Each write either takes all its bytes or
 * returns an error, and sync asks for them to reach the disk.
 */
#include "platform/stream_file.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// Both Windows codes for a full disk become one kind of error, so callers can tell lack of space
// from other failures.
util::Error from_code(const char* call, DWORD code) {
  return util::fail_call(call, code, win32::error_text(code),
                         code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? util::ErrorKind::disk_full
                                                                                   : util::ErrorKind::failed);
}

// Owns the handle from construction on, so it must be given a valid one that nobody else closes.
class WinFile final : public StreamFile {
 public:
  explicit WinFile(HANDLE h) : h_(h) {}
  ~WinFile() override { CloseHandle(h_); }

  util::Status write(const char* data, std::size_t size) override {
    while (size > 0) {
      // WriteFile takes a 32-bit length, so at most 1 GiB goes in one call: 2.5 GiB needs at least
      // three.
      const DWORD part = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
      DWORD done = 0;
      if (!WriteFile(h_, data, part, &done, nullptr)) return from_code("WriteFile", GetLastError());
      // Without progress the loop would never end, so zero bytes written counts as a failure even
      // though the call succeeded.
      if (done == 0) return util::fail_call("WriteFile", 0, "failed to write whole buffer");
      data += done;
      size -= done;
    }
    return {};
  }

  util::Status sync() override {
    // A finished write may still sit in the system's cache; this waits until the file's data has
    // been flushed to the device.
    if (FlushFileBuffers(h_)) return {};
    return from_code("FlushFileBuffers", GetLastError());
  }

 private:
  HANDLE h_;
};

}  // namespace

util::Result<std::unique_ptr<StreamFile>> create_stream_file(const std::filesystem::path& file) {
  // Looked at before the file is opened, because CREATE_ALWAYS would follow a link and empty the
  // file it leads to. A file that does not exist yet gives INVALID_FILE_ATTRIBUTES and passes.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return util::fail("refused: the file is a link", util::ErrorKind::refused);
  // The share mode of 0 keeps other programs from opening the file while it is being written.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return from_code("CreateFileW", GetLastError());
  return std::unique_ptr<StreamFile>(std::make_unique<WinFile>(h));
}

}  // namespace platform
