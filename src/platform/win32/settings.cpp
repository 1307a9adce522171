/*
 * Reads and writes 32-bit settings in the current user's part of the registry. A setting is one
 * key with a list of value names: reading looks at the first name alone, while writing gives the
 * same number to each name and then tells running programs to reload.
 */
#include "platform/settings.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/wide.h"

namespace platform::settings {
namespace {

constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The 500 milliseconds apply to each window in turn, not to the whole broadcast. The outcome is
// ignored because the setting is already stored by then.
void broadcast(const wchar_t* area) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG, 500,
                      &answer);
}

}  // namespace

bool available(const Setting&) { return true; }

// No result covers a setting without names, a key that cannot be opened, and a value of another
// type or size, so the caller cannot tell these apart.
std::optional<std::uint32_t> read_number(const Setting& setting) {
  if (setting.values.empty()) return std::nullopt;
  const auto opened = registry::open_current_user_read(setting.key);
  if (!opened) return std::nullopt;
  const registry::RawValue value = registry::read_raw_value(**opened, setting.values.front());
  const auto& bytes = value.bytes;
  if (!value.ok() || bytes.size() != 4) return std::nullopt;
  if (value.type == registry::kDword) {
    // Lowest byte first: 78 56 34 12 reads as 0x12345678.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }
  if (value.type == registry::kDwordBigEndian) {
    // Highest byte first: here 12 34 56 78 gives that same 0x12345678.
    return static_cast<std::uint32_t>(bytes[3]) | static_cast<std::uint32_t>(bytes[2]) << 8 |
           static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[0]) << 24;
  }
  return std::nullopt;
}

util::Status write_number(const Setting& setting, std::uint32_t number) {
  const auto opened = registry::create_current_user(setting.key);
  if (!opened) return opened.failure();
  // Split by shifts into the lowest-first order that read_number expects for kDword.
  const std::vector<std::uint8_t> data = {
      static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>((number >> 8) & 0xFF),
      static_cast<std::uint8_t>((number >> 16) & 0xFF), static_cast<std::uint8_t>((number >> 24) & 0xFF)};
  for (const auto& value : setting.values) {
    const registry::Status status = (*opened)->set(value, registry::kDword, data);
    // Stops at the first failure: names already written keep the new number, and no broadcast is
    // sent.
    if (status != registry::kSuccess) return util::fail(win32::error_text(static_cast<unsigned long>(status)));
  }
  // Running programs re-read the colours on "ImmersiveColorSet" and Explorer's view
  // options on "ShellState"; hung windows are skipped.
  broadcast(setting.key == kPersonalize ? L"ImmersiveColorSet" : L"ShellState");
  return {};
}

}  // namespace platform::settings
