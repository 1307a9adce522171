/*
 * Reads, writes and deletes registry values under HKEY_CURRENT_USER through the Key interface,
 * backed here by a real handle. The two open functions return either an owned key or the call that
 * failed. Reading a value relies on the interface alone: it repeats the query with a larger buffer
 * until the value fits.
 */
#include "platform/win32/registry.h"

#include <windows.h>

#include "platform/win32/error_facts.h"
#include "platform/win32/wide.h"
#include "util/utf.h"

namespace platform::registry {
namespace {

// Owns its handle and closes it in the destructor; copying is deleted because a copy would close
// the same handle twice.
class Win32Key final : public Key {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  ~Win32Key() override { RegCloseKey(key_); }
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;

  Status query(const std::string& name, std::uint32_t& type, std::vector<std::uint8_t>& buffer,
               std::uint32_t& size) override {
    DWORD value_type = 0;
    // The capacity offered is the buffer's length; whatever the caller left in size is not read.
    DWORD value_size = static_cast<DWORD>(buffer.size());
    const LSTATUS status = RegQueryValueExW(key_, win32::widen(name).c_str(), nullptr, &value_type,
                                            buffer.empty() ? nullptr : buffer.data(), &value_size);
    type = value_type;
    // Copied out on failure too, since after kMoreData read_raw_value grows its buffer from this
    // number.
    size = value_size;
    return static_cast<Status>(status);
  }

  Status set(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) override {
    return static_cast<Status>(RegSetValueExW(key_, win32::widen(name).c_str(), 0, type, data.data(),
                                              static_cast<DWORD>(data.size())));
  }

  Status remove(const std::string& name) override {
    return static_cast<Status>(RegDeleteValueW(key_, win32::widen(name).c_str()));
  }

 private:
  HKEY key_;
};

}  // namespace

OpenResult open_current_user_read(const std::string& subkey) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, win32::widen(subkey).c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return win32::failure("RegOpenKeyExW", static_cast<DWORD>(status));
  return std::unique_ptr<Key>(std::make_unique<Win32Key>(key));
}

// A key that already exists is simply opened. Full access lets the result be used for set and
// remove, which a KEY_READ handle does not permit.
OpenResult create_current_user(const std::string& subkey) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, win32::widen(subkey).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return win32::failure("RegCreateKeyExW", static_cast<DWORD>(status));
  return std::unique_ptr<Key>(std::make_unique<Win32Key>(key));
}

RawValue read_raw_value(Key& key, const std::string& name) {
  RawValue result;
  std::vector<std::uint8_t> buffer(2048);
  for (;;) {
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t type = 0;
    const auto status = key.query(name, type, buffer, size);
    // A 5000-byte value fails the first pass at 2048 and gets a 5000-byte buffer. Should the
    // reported size be no larger than the buffer, doubling to 4096 still makes progress.
    if (status == kMoreData) {
      // Grow to what the system asks for; a value that keeps growing is read again.
      buffer.resize(size > buffer.size() ? size : buffer.size() * 2);
      continue;
    }
    if (status != kSuccess) {
      result.status = status;
      return result;
    }
    if (type > kQword) {
      result.status = kBadFileType;
      return result;
    }
    // Drops the unused tail, so bytes holds just the value; an empty value gives no bytes and a
    // success status.
    buffer.resize(size);
    result.type = type;
    result.bytes = std::move(buffer);
    return result;
  }
}

std::vector<std::uint8_t> string_value_bytes(std::string_view text) { return util::utf16le_bytes(text); }

std::string string_from_value_bytes(const std::vector<std::uint8_t>& bytes) { return util::text_from_utf16le(bytes); }

}  // namespace platform::registry
