/*
 * Encrypts and decrypts strings with DPAPI for the current user, and replaces files by way of a
 * sibling .tmp file. Both DPAPI calls pass their output to one helper that copies, wipes and frees
 * it. The file writer fills, flushes and closes the .tmp before putting it in place, and keeps the
 * first failure in a status that the later steps check.
 */
#include "platform/protect.h"

#include <windows.h>
#include <dpapi.h>

#include <system_error>

#include "platform/files.h"
#include "platform/win32/error_facts.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

std::string blob_to_string(DATA_BLOB& blob) {
  std::string out(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  // The copy has to come first. DPAPI allocates its output with LocalAlloc, so it is freed here,
  // and wiped before that because after decryption it holds the plain secret.
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return out;
}

}  // namespace

util::Result<std::string> protect_for_user(std::string_view secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return util::fail(win32::error_text(GetLastError()));
  return blob_to_string(out);
}

std::optional<std::string> unprotect_for_user(std::string_view stored) {
  DATA_BLOB in{static_cast<DWORD>(stored.size()), reinterpret_cast<BYTE*>(const_cast<char*>(stored.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return std::nullopt;
  return blob_to_string(out);
}

util::Status write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  auto temp = file;
  temp += ".tmp";
  // The roaming profile folder is already the user's alone; no sharing while it is written.
  HANDLE h = CreateFileW(temp.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::failure("CreateFile", GetLastError());
  util::Status status;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // At most 1 MiB goes out per call: 2.5 MiB is written as 1, 1 and 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
      status = win32::failure("WriteFile", GetLastError());
      break;
    }
    // A successful write of zero bytes would leave done unchanged and the loop would never end.
    if (written == 0) {
      status = util::fail_call("WriteFile", 0, "failed to write whole buffer", util::ErrorKind::disk_full);
      break;
    }
    done += written;
  }
  if (status && !FlushFileBuffers(h)) status = win32::failure("FlushFileBuffers", GetLastError());
  // The handle was opened without sharing, so it must be closed before the .tmp can be replaced or
  // deleted.
  CloseHandle(h);
  if (status) status = replace_file(temp, file);
  if (!status) DeleteFileW(temp.wstring().c_str());
  return status;
}

}  // namespace platform
