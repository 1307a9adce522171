#pragma once
// Registry helpers shared by launch at startup and the Windows settings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace velorin::sys::windows {

// Opens a sub-key of HKEY_CURRENT_USER with full access, creating it and its parents.
platform::registry::OpenResult open_hkcu_key_for_write(const std::string& subkey);

struct RawValue {
  platform::registry::Status status = platform::registry::kSuccess;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
  bool ok() const { return status == platform::registry::kSuccess; }
};

// One value's bytes and type number, uninterpreted. The buffer starts at 2048 bytes
// and grows to what the system asks for while it answers "more data"; a type above
// REG_QWORD (11) is refused with ERROR_BAD_FILE_TYPE.
RawValue read_raw_value(platform::registry::Key& key, const std::string& name);

// A text as REG_SZ data: UTF-16LE with its terminating zero.
std::vector<std::uint8_t> string_value_bytes(std::string_view text);

// REG_SZ / REG_EXPAND_SZ data back to text, stopping at the first zero.
std::string string_from_value_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace velorin::sys::windows
