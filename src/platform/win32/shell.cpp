/*
 * Opens files and other targets through the Windows shell. One way starts explorer.exe directly
 * with tightly limited handle inheritance, and showing a target in the file manager takes that
 * same way. The other asks ShellExecuteW, and goes through explorer.exe only for "shell:" targets.
 * Success means that the launch was accepted, since neither way waits for the started program.
 */
#include "platform/shell.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"
#include "util/command_line.h"

namespace platform {

util::Status open_with_default_handler(const std::string& target) {
  // explorer.exe opens the target with its associated program; the target is its
  // one argument, quoted by the Windows rules. Its standard streams are the null device,
  // the one handle it inherits.
  std::wstring command = win32::widen(util::windows_command_line({"explorer.exe", target}));
  // The TRUE makes the handle inheritable, which a handle must be to stand in the child's handle
  // list.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return util::fail_call("CreateFileW", code, win32::error_text(code));
  }
  SIZE_T list_size = 0;
  // This first call is meant to fail: it only reports how many bytes a list with one attribute
  // needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_bytes(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  // The list limits inheritance to the null device. Without it, the TRUE passed to CreateProcessW
  // would hand over every inheritable handle of this process.
  const bool listed = list_size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &null_device,
                                                sizeof null_device, nullptr, nullptr);
  if (!listed) {
    const DWORD code = GetLastError();
    if (list_size > 0) DeleteProcThreadAttributeList(list);
    CloseHandle(null_device);
    return util::fail_call("UpdateProcThreadAttribute", code, win32::error_text(code));
  }
  STARTUPINFOEXW startup{};
  // The size must be that of the extended structure, because EXTENDED_STARTUPINFO_PRESENT tells
  // the system to read the attribute list behind the plain part.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device;
  startup.StartupInfo.hStdOutput = null_device;
  startup.StartupInfo.hStdError = null_device;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                      &startup.StartupInfo, &process);
  // Saved before the cleanup calls, which may change the last error.
  const DWORD code = started ? 0 : GetLastError();
  DeleteProcThreadAttributeList(list);
  CloseHandle(null_device);
  if (!started) return util::fail_call("CreateProcessW", code, win32::error_text(code));
  // Closing these handles does not end explorer; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

// explorer.exe takes any target: a file of a type without a program gets the choice of one.
util::Status show_in_file_manager(const std::string& target) { return open_with_default_handler(target); }

}  // namespace platform

#include <shellapi.h>

namespace platform {

util::Status open_target(const std::string& target) {
  // Lets the program that opens the target bring its window to the front, which Windows otherwise
  // restricts.
  AllowSetForegroundWindow(ASFW_ANY);
  std::wstring file;
  std::wstring parameters;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "shell:Downloads" passes, "my shell:x" does not.
  const bool via_explorer = target.rfind("shell:", 0) == 0;
  if (via_explorer) {
    file = L"explorer.exe";
    // The target is explorer's one argument, quoted by the Windows rules.
    parameters = win32::widen(util::windows_command_line({target}));
  } else {
    file = win32::widen(target);
  }
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", file.c_str(), via_explorer ? parameters.c_str() : nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number in the form of a handle: above 32 means success, and lower
  // values are error codes, such as 2 for a file not found.
  if (result > 32) return {};
  return util::fail_call(std::string(kShellOpenCall), result,
                         std::string(kShellOpenCall) + " a répondu " + std::to_string(result));
}

}  // namespace platform
