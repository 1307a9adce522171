// Launch at log-in on Windows: the value "Velorin" of the user's Run key.
#include "platform/autostart.h"

#include <windows.h>

#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/wide.h"
#include "util/utf.h"

namespace platform::autostart {
namespace {

// Turns launch at log-in on or off by writing or removing one value under the current user's Run
// key, and reports whether it is there. Each call opens the key anew, so no state is kept between
// calls.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValueName = "Velorin";

// The system allocates the message, so it is released with LocalFree once copied. The line break
// it ends with is trimmed, and a status without a message falls back to its number.
std::string status_text(registry::Status status) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, status, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (length > 0 && text != nullptr) out = win32::narrow(std::wstring_view(text, length));
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "registry error " + std::to_string(status) : out;
}

// The error with this file's own wording of its status.
util::Error with_status_text(util::Error error) {
  error.text = status_text(static_cast<registry::Status>(error.code));
  return error;
}

}  // namespace

bool is_enabled() {
  auto opened = registry::open_current_user_read(kRunKey);
  if (!opened) return false;
  const auto value = registry::read_raw_value(**opened, kValueName);
  if (!value.ok()) return false;
  // Only the type is checked: a string value counts as enabled whatever path it holds.
  return value.type == registry::kString || value.type == registry::kExpandString ||
         value.type == registry::kMultiString;
}

util::Status enable(const std::filesystem::path& executable) {
  auto opened = registry::create_current_user(kRunKey);
  if (!opened) return with_status_text(std::move(opened).failure());
  // The quotes are part of the data, so a path with spaces starts as one program.
  const std::string quoted = "\"" + util::path_to_utf8(executable) + "\"";
  // Setting the value again replaces the earlier path.
  const auto status = (*opened)->set(kValueName, registry::kString, registry::string_value_bytes(quoted));
  if (status != registry::kSuccess) return util::fail(status_text(status));
  return {};
}

util::Status disable() {
  auto opened = registry::create_current_user(kRunKey);
  if (!opened) return with_status_text(std::move(opened).failure());
  const auto status = (*opened)->remove(kValueName);
  // A value that is already absent is the wanted result, so calling this twice succeeds.
  if (status != registry::kSuccess && status != registry::kFileNotFound) return util::fail(status_text(status));
  return {};
}

}  // namespace platform::autostart
