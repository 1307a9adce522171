#pragma once
// The registry under HKEY_CURRENT_USER, for the Windows backends only (launch at log-in,
// and the Windows settings). Statuses are Windows system error codes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::registry {

using Status = std::uint32_t;
inline constexpr Status kSuccess = 0;
inline constexpr Status kFileNotFound = 2;     // ERROR_FILE_NOT_FOUND
inline constexpr Status kAccessDenied = 5;     // ERROR_ACCESS_DENIED
inline constexpr Status kBadFileType = 222;    // ERROR_BAD_FILE_TYPE
inline constexpr Status kMoreData = 234;       // ERROR_MORE_DATA

// Value types, as the registry numbers them.
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kString = 1;          // REG_SZ
inline constexpr std::uint32_t kExpandString = 2;    // REG_EXPAND_SZ
inline constexpr std::uint32_t kBinary = 3;          // REG_BINARY
inline constexpr std::uint32_t kDword = 4;           // REG_DWORD
inline constexpr std::uint32_t kDwordBigEndian = 5;  // REG_DWORD_BIG_ENDIAN
inline constexpr std::uint32_t kMultiString = 7;     // REG_MULTI_SZ
inline constexpr std::uint32_t kQword = 11;          // REG_QWORD

class Key {
 public:
  virtual ~Key() = default;
  // RegQueryValueExW: fills at most buffer.size() bytes. On success size is the
  // count written; on kMoreData, size is the count the value needs.
  virtual Status query(const std::string& name, std::uint32_t& type, std::vector<std::uint8_t>& buffer,
                       std::uint32_t& size) = 0;
  // RegSetValueExW with the bytes as given (strings as UTF-16LE with their zero).
  virtual Status set(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) = 0;
  // RegDeleteValueW.
  virtual Status remove(const std::string& name) = 0;
};

// The open key (closing is destroying), or the call that failed with its status as the code.
using OpenResult = util::Result<std::unique_ptr<Key>>;

// RegOpenKeyExW(HKEY_CURRENT_USER, subkey, KEY_READ).
OpenResult open_current_user_read(const std::string& subkey);

// RegCreateKeyExW(HKEY_CURRENT_USER, subkey, no class, REG_OPTION_NON_VOLATILE,
// KEY_ALL_ACCESS, no security attributes): the key and missing parents are created.
OpenResult create_current_user(const std::string& subkey);

struct RawValue {
  Status status = kSuccess;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
  bool ok() const { return status == kSuccess; }
};

// One value's bytes and type number, uninterpreted. The buffer starts at 2048 bytes
// and grows to what the system asks for while it answers "more data"; a type above
// REG_QWORD (11) is refused with ERROR_BAD_FILE_TYPE.
RawValue read_raw_value(Key& key, const std::string& name);

// A text as REG_SZ data: UTF-16LE with its terminating zero.
std::vector<std::uint8_t> string_value_bytes(std::string_view text);

// REG_SZ / REG_EXPAND_SZ data back to text, stopping at the first zero.
std::string string_from_value_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace platform::registry
