/*
 * Parses the raw bytes of a reparse point into its tag, whether it stands for another path and,
 * for symlinks and mount points, the target. Lengths are checked from the outside in: the data
 * against the whole buffer, then each name against the area after the header. The target's NT
 * prefix is finally rewritten to the Win32 form.
 */
#include "platform/win32/reparse.h"

#include <cstring>

namespace platform::win32 {
namespace {

constexpr std::uint32_t kNameSurrogate = 0x20000000u;
constexpr std::uint32_t kSymlinkRelative = 1;

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Little-endian: 78 56 34 12 gives 0x12345678. The unsigned char cast keeps bytes from 0x80 up
  // from being sign-extended into the higher bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// One name of the path buffer, by its byte offset and length inside it.
util::Result<std::wstring> name_in(std::string_view buffer, std::uint16_t offset, std::uint16_t length) {
  // Offset and length count bytes, so both must be even to fall on whole UTF-16 units. A zero
  // length passes and gives an empty name.
  if (offset % 2 != 0 || length % 2 != 0 || std::size_t{offset} + length > buffer.size())
    return util::fail("point d'analyse : nom hors du tampon");
  std::wstring name;
  for (std::size_t at = offset; at < std::size_t{offset} + length; at += 2) name.push_back(static_cast<wchar_t>(u16_at(buffer, at)));
  return name;
}

}  // namespace

util::Result<ReparsePoint> read_reparse_point(std::string_view bytes) {
  if (bytes.size() < 8) return util::fail("point d'analyse : tampon trop court");
  ReparsePoint point;
  point.tag = u32_at(bytes, 0);
  point.leads_elsewhere = (point.tag & kNameSurrogate) != 0;
  const std::size_t data_length = u16_at(bytes, 4);
  if (8 + data_length > bytes.size()) return util::fail("point d'analyse : longueur des données hors du tampon");
  const std::string_view data = bytes.substr(8, data_length);
  // Other tags return with only tag and leads_elsewhere filled in; their data is not interpreted.
  if (point.tag != kReparseTagSymlink && point.tag != kReparseTagMountPoint) return point;
  // Both layouts start with the offsets and lengths of the substitute and print names.
  const std::size_t header = point.tag == kReparseTagSymlink ? 12 : 8;
  // A symlink has four more header bytes, the flags at offset 8, hence 12 against 8. Past this
  // check the fixed-offset reads below stay inside data.
  if (data.size() < header) return util::fail("point d'analyse : en-tête incomplet");
  if (point.tag == kReparseTagSymlink) point.relative = (u32_at(data, 8) & kSymlinkRelative) != 0;
  const std::string_view names = data.substr(header);
  auto substitute = name_in(names, u16_at(data, 0), u16_at(data, 2));
  if (!substitute) return util::Error{substitute.error()};
  auto print = name_in(names, u16_at(data, 4), u16_at(data, 6));
  if (!print) return util::Error{print.error()};
  std::wstring target = *substitute;
  if (target.rfind(L"\\??\\", 0) == 0) {
    target.erase(0, 4);
    if (target.rfind(L"UNC\\", 0) == 0) target.replace(0, 4, L"\\\\");
    else if (target.rfind(L"Volume{", 0) == 0) target.insert(0, L"\\\\?\\");
  }
  // The print name is only a fallback for an empty target, yet its bounds must be valid even when
  // it goes unused.
  if (target.empty()) target = *print;
  // A name holding a terminator is not one Windows could have written.
  if (target.find(L'\0') != std::wstring::npos) return util::fail("point d'analyse : nom avec un caractère nul");
  point.target = std::move(target);
  return point;
}

}  // namespace platform::win32
