#include "support/links.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it builds on.
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/wait.h"
#include "util/utf.h"
#endif

namespace velorin::test {
namespace fs = std::filesystem;

#ifndef _WIN32

Links::~Links() {
  std::error_code ec;
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);
}

bool Links::symlink(const fs::path& target, const fs::path& at) {
  std::error_code ec;
  fs::create_symlink(target, at, ec);
  if (ec) return false;
  made_.push_back(at);
  last_way_ = "symlink";
  return true;
}

bool Links::junction(const fs::path& target, const fs::path& at) { return symlink(target, at); }

#else

namespace {

bool is_reparse_point(const fs::path& at) {
  const DWORD attributes = GetFileAttributesW(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine's own call for the Unix name of a Windows path; absent on Windows.
std::string unix_name(const fs::path& path) {
  using Call = char* (*)(const wchar_t*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto call = kernel ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                           : nullptr;
  if (call == nullptr) return {};
  char* name = call(path.c_str());
  if (name == nullptr) return {};
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

bool is_there(const fs::path& at) { return GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring wide(const std::string& text) {
  const std::u16string converted = util::utf8_to_utf16(text);
  return std::wstring(converted.begin(), converted.end());
}

// Runs a Unix program under wine, which starts it like any other but does not wait for
// it: the caller waits for its effect.
bool run_unix(const wchar_t* program, std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Wine leaves CreateSymbolicLinkW and FSCTL_SET_REPARSE_POINT without effect, but shows a
// Unix symbolic link to a folder as a reparse point (and one to a file as the file): the
// link is made by the Unix `ln`.
bool wine_unix_link(const fs::path& target, const fs::path& at) {
  const std::string from = unix_name(target);
  const std::string to = unix_name(at.parent_path());
  if (from.empty() || to.empty()) return false;
  const std::wstring command =
      L"ln -sT \"" + wide(from) + L"\" \"" + wide(to + "/" + util::path_to_utf8(at.filename())) + L"\"";
  return run_unix(L"Z:\\bin\\ln", command) && wait_until([&] { return is_there(at); });
}

void wine_unix_unlink(const fs::path& at) {
  const std::string parent = unix_name(at.parent_path());
  if (parent.empty()) return;
  const std::wstring command = L"rm -f \"" + wide(parent + "/" + util::path_to_utf8(at.filename())) + L"\"";
  if (run_unix(L"Z:\\bin\\rm", command)) (void)wait_until([&] { return !is_there(at); });
}

// The documented mount point layout: tag, data length, reserved, then the substitute name
// ("\??\" + the target) and the print name, each ending in a terminator.
std::vector<char> mount_point_buffer(const std::wstring& target) {
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t names = (substitute.size() + 1 + target.size() + 1) * 2;
  std::vector<char> buffer(16 + names, 0);
  const auto put16 = [&](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<char>(value & 0xff);
    buffer[at + 1] = static_cast<char>((value >> 8) & 0xff);
  };
  const std::uint32_t tag = 0xA0000003u;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * 2);
  put16(12, (substitute.size() + 1) * 2);
  put16(14, target.size() * 2);
  std::memcpy(buffer.data() + 16, substitute.data(), substitute.size() * 2);
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, target.data(), target.size() * 2);
  return buffer;
}

}  // namespace

Links::~Links() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    // A link to a folder goes with RemoveDirectoryW, which removes the link, not the folder.
    if (DeleteFileW(it->c_str()) || RemoveDirectoryW(it->c_str())) continue;
    wine_unix_unlink(*it);
  }
}

bool Links::symlink(const fs::path& target, const fs::path& at) {
  const DWORD folder = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (CreateSymbolicLinkW(at.c_str(), target.c_str(), folder | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      is_reparse_point(at)) {
    last_way_ = "CreateSymbolicLinkW";
  } else if (wine_unix_link(target, at)) {
    last_way_ = "wine: Unix link";
  } else {
    return false;
  }
  made_.push_back(at);
  return true;
}

bool Links::junction(const fs::path& target, const fs::path& at) {
  if (CreateDirectoryW(at.c_str(), nullptr)) {
    const HANDLE handle = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool set = false;
    if (handle != INVALID_HANDLE_VALUE) {
      auto buffer = mount_point_buffer(fs::absolute(target).wstring());
      DWORD returned = 0;
      set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                            0, &returned, nullptr) != 0;
      CloseHandle(handle);
    }
    if (set && is_reparse_point(at)) {
      last_way_ = "FSCTL_SET_REPARSE_POINT";
      made_.push_back(at);
      return true;
    }
    RemoveDirectoryW(at.c_str());
  }
  if (!wine_unix_link(target, at)) return false;
  last_way_ = "wine: Unix link";
  made_.push_back(at);
  return true;
}

#endif

}  // namespace velorin::test
