#include "platform/shell.h"

#include <windows.h>

#include "platform/win32/wide.h"
#include "util/command_line.h"

namespace platform {

std::optional<std::string> open_with_default_handler(const std::string& target) {
  // explorer.exe opens the target with its associated program; the target is its
  // one argument, quoted by the Windows rules.
  std::wstring command = win32::widen(util::windows_command_line({"explorer.exe", target}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process))
    return win32::error_text(GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return std::nullopt;
}

}  // namespace platform
