#include "platform/shell.h"

#include <windows.h>

#include "platform/win32/wide.h"
#include "util/command_line.h"

namespace platform {

util::Status open_with_default_handler(const std::string& target) {
  // explorer.exe opens the target with its associated program; the target is its
  // one argument, quoted by the Windows rules.
  std::wstring command = win32::widen(util::windows_command_line({"explorer.exe", target}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD code = GetLastError();
    return util::fail_call("CreateProcessW", code, win32::error_text(code));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

// explorer.exe takes any target: a file of a type without a program gets the choice of one.
util::Status show_in_file_manager(const std::string& target) { return open_with_default_handler(target); }

}  // namespace platform

#include <shellapi.h>

namespace platform {

util::Status open_target(const std::string& target, const std::string& failure_with_code) {
  AllowSetForegroundWindow(ASFW_ANY);
  std::wstring file;
  std::wstring parameters;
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
  if (result > 32) return {};
  std::string text = failure_with_code;
  if (const auto slot = text.find("{}"); slot != std::string::npos) text.replace(slot, 2, std::to_string(result));
  return util::fail(text);
}

}  // namespace platform
