#include "platform/stream_file.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

FileError from_code(DWORD code) { return {win32::error_text(code), code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL}; }

class WinFile final : public StreamFile {
 public:
  explicit WinFile(HANDLE h) : h_(h) {}
  ~WinFile() override { CloseHandle(h_); }

  bool write(const char* data, std::size_t size, FileError& error) override {
    while (size > 0) {
      const DWORD part = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
      DWORD done = 0;
      if (!WriteFile(h_, data, part, &done, nullptr)) {
        error = from_code(GetLastError());
        return false;
      }
      if (done == 0) {
        error = {"failed to write whole buffer", false};
        return false;
      }
      data += done;
      size -= done;
    }
    return true;
  }

  bool sync(FileError& error) override {
    if (FlushFileBuffers(h_)) return true;
    error = from_code(GetLastError());
    return false;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<StreamFile> create_stream_file(const std::filesystem::path& file, FileError& error) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = {"refused: the file is a link", false};
    return nullptr;
  }
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = from_code(GetLastError());
    return nullptr;
  }
  return std::make_unique<WinFile>(h);
}

}  // namespace platform
