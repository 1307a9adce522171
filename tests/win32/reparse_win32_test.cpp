// The reparse data of links and junctions, as Windows lays it out (recorded buffers
// written from the documented layout), and what the path rules take from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/reparse.h"

namespace velorin {
namespace {
using platform::win32::read_reparse_point;

// Builds reparse buffers byte by byte and checks what read_reparse_point takes from them, so no
// link has to exist on disk. The put functions append numbers low byte first; record uses them to
// assemble links and junctions, and other_tag makes a buffer for tags that carry no name here. The
// first test expects every record to be read, while the second cuts or patches good ones and
// expects each to be refused.
void put16(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xff));
  bytes.push_back(static_cast<char>(value >> 8));
}
void put32(std::string& bytes, std::uint32_t value) {
  put16(bytes, static_cast<std::uint16_t>(value & 0xffff));
  put16(bytes, static_cast<std::uint16_t>(value >> 16));
}
// Writes one 16-bit unit per wchar_t, which is the whole character unit on Windows; a wider
// wchar_t would be cut by the cast.
void put_text(std::string& bytes, const std::wstring& text) {
  for (wchar_t c : text) put16(bytes, static_cast<std::uint16_t>(c));
}

// Tag, data length, reserved; the name offsets and lengths; symbolic links add their
// flags; then the substitute name and the print name, each with its terminator.
std::string record(std::uint32_t tag, const std::wstring& substitute, const std::wstring& print, std::uint32_t flags = 0) {
  const bool symlink = tag == platform::win32::kReparseTagSymlink;
  std::string data;
  // Lengths and offsets count bytes and leave the terminators out. For ..\..\Public, 12
  // characters, the substitute name takes 24 bytes from offset 0, and the print name starts at 26,
  // after the two-byte terminator.
  const auto substitute_bytes = static_cast<std::uint16_t>(substitute.size() * 2);
  put16(data, 0);
  put16(data, substitute_bytes);
  put16(data, static_cast<std::uint16_t>(substitute_bytes + 2));
  put16(data, static_cast<std::uint16_t>(print.size() * 2));
  // These four bytes move the names of a symbolic link from byte 16 of the buffer to byte 20; a
  // junction's names start at 16.
  if (symlink) put32(data, flags);
  put_text(data, substitute);
  put16(data, 0);
  put_text(data, print);
  put16(data, 0);
  std::string bytes;
  put32(bytes, tag);
  // The length covers only what follows the eight header bytes.
  put16(bytes, static_cast<std::uint16_t>(data.size()));
  put16(bytes, 0);
  return bytes + data;
}

// The stated length matches the four filler bytes, so the result depends on the tag alone.
std::string other_tag(std::uint32_t tag) {
  std::string bytes;
  put32(bytes, tag);
  put16(bytes, 4);
  put16(bytes, 0);
  return bytes + std::string(4, '\x01');
}

TEST(ReparseWin32, RecordedLinksAndJunctions) {
  struct Case {
    const char* name;
    std::string bytes;
    bool leads_elsewhere, relative;
    std::wstring target;
  };
  const std::uint32_t symlink = platform::win32::kReparseTagSymlink;
  const std::uint32_t junction = platform::win32::kReparseTagMountPoint;
  const std::vector<Case> cases = {
      {"junction to another drive", record(junction, L"\\??\\D:\\Documents", L"D:\\Documents"), true, false, L"D:\\Documents"},
      {"junction to a volume", record(junction, L"\\??\\Volume{0b1c}\\", L""), true, false, L"\\\\?\\Volume{0b1c}\\"},
      {"absolute symbolic link", record(symlink, L"\\??\\C:\\Windows\\System32", L"C:\\Windows\\System32"), true, false,
       L"C:\\Windows\\System32"},
      {"relative symbolic link", record(symlink, L"..\\..\\Public", L"..\\..\\Public", 1), true, true, L"..\\..\\Public"},
      {"link to a share", record(symlink, L"\\??\\UNC\\serveur\\partage", L"\\\\serveur\\partage"), true, false,
       L"\\\\serveur\\partage"},
      {"print name only", record(symlink, L"", L"C:\\Données"), true, false, L"C:\\Données"},
      {"deduplicated file", other_tag(0x80000013u), false, false, L""},
      {"cloud placeholder", other_tag(0x9000001Au), false, false, L""},
      {"app execution alias", other_tag(0x8000001Bu), false, false, L""},
      {"WSL link", other_tag(0xA000001Du), true, false, L""},
  };
  for (const auto& c : cases) {
    const auto point = read_reparse_point(c.bytes);
    ASSERT_TRUE(point.ok()) << c.name << ": " << point.error();
    EXPECT_EQ(point->leads_elsewhere, c.leads_elsewhere) << c.name;
    EXPECT_EQ(point->relative, c.relative) << c.name;
    EXPECT_EQ(point->target, c.target) << c.name;
  }
}

TEST(ReparseWin32, MalformedRecordsAreRefused) {
  const std::uint32_t symlink = platform::win32::kReparseTagSymlink;
  const std::uint32_t junction = platform::win32::kReparseTagMountPoint;
  // 44 bytes: 8 of header, then 36 of data, of which 28 hold the names and their terminators. The
  // cases below damage this record or build another.
  const std::string good = record(junction, L"\\??\\D:\\x", L"D:\\x");
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"header cut", good.substr(0, 6)},
      {"data cut", good.substr(0, good.size() - 3)},
      {"header of the link cut", record(symlink, L"", L"").substr(0, 16)},
  };
  std::string long_data = good;
  // Bytes 4 and 5 are the data length, low byte first: 0x7FFF, or 32767, where only 36 bytes
  // follow.
  long_data[4] = '\xff';
  long_data[5] = '\x7f';
  cases.emplace_back("data length past the end", long_data);
  std::string far_name = good;
  far_name[8] = '\x00';
  far_name[9] = '\x40';  // substitute name at 16384
  cases.emplace_back("name offset past the end", far_name);
  std::string odd = good;
  odd[10] = '\x03';  // substitute name length 3 bytes
  cases.emplace_back("odd name length", odd);
  std::string odd_offset = good;
  // A 16-byte name at offset 1 still fits in the 28 bytes of names, so a bounds check alone would
  // let it through.
  odd_offset[8] = '\x01';
  cases.emplace_back("odd name offset", odd_offset);
  // The explicit length of 10 keeps the null and the b after it; from the bare literal the string
  // would stop at the a and the record would be well formed.
  cases.emplace_back("terminator inside the name", record(junction, std::wstring(L"\\??\\D:\\a\0b", 10), L"D:\\a"));
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(read_reparse_point(bytes).ok()) << name;
}

}  // namespace
}  // namespace velorin
