/*
 * Reads registry values as raw bytes, retrying with a larger buffer until the whole value fits,
 * and converts text to and from the bytes of string values.
 */
#include "sys/windows/registry.h"

#include "util/utf.h"

namespace velorin::sys::windows {

platform::registry::OpenResult open_hkcu_key_for_write(const std::string& subkey) {
  return platform::registry::create_current_user(subkey);
}

RawValue read_raw_value(platform::registry::Key& key, const std::string& name) {
  RawValue result;
  std::vector<std::uint8_t> buffer(2048);
  for (;;) {
    // Set again on each turn, because query also reports its size through it.
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t type = 0;
    const auto status = key.query(name, type, buffer, size);
    if (status == platform::registry::kMoreData) {
      // Grow to what the system asks for; a value that keeps growing is read again.
      buffer.resize(size > buffer.size() ? size : buffer.size() * 2);
      continue;
    }
    if (status != platform::registry::kSuccess) {
      result.status = status;
      return result;
    }
    if (type > platform::registry::kQword) {
      result.status = platform::registry::kBadFileType;
      return result;
    }
    // Cuts the buffer down to the value's real length.
    buffer.resize(size);
    result.type = type;
    result.bytes = std::move(buffer);
    return result;
  }
}

std::vector<std::uint8_t> string_value_bytes(std::string_view text) { return util::utf16le_bytes(text); }

std::string string_from_value_bytes(const std::vector<std::uint8_t>& bytes) { return util::text_from_utf16le(bytes); }

}  // namespace velorin::sys::windows
