/*
 * Checks the header of a JPEG held in memory against fixed expectations. read_segments splits the
 * bytes into marker and payload pairs up to the start of scan; expect_screenshot_jpeg then sorts
 * them by marker and compares them, as integer lists, with the expected values. The compressed
 * picture data is never decoded.
 */
#include "support/jpeg_markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace velorin::test {
namespace {

struct Segment {
  std::uint8_t marker = 0;
  std::string payload;
};

// The segments before the picture data, in file order.
std::vector<Segment> read_segments(const std::string& jpeg) {
  std::vector<Segment> segments;
  // Input that is too short or lacks the FF D8 start marker gives an empty list, which the
  // caller's first assertion reports.
  if (jpeg.size() < 4 || static_cast<std::uint8_t>(jpeg[0]) != 0xFF || static_cast<std::uint8_t>(jpeg[1]) != 0xD8)
    return segments;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (static_cast<std::uint8_t>(jpeg[at]) != 0xFF) break;
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    // The length is big-endian and counts its own two bytes: 00 43 is 67, so the payload is 65
    // bytes and the next marker lies 69 bytes after this one.
    const std::size_t length =
        (std::size_t(static_cast<std::uint8_t>(jpeg[at + 2])) << 8) | static_cast<std::uint8_t>(jpeg[at + 3]);
    segments.push_back({marker, jpeg.substr(at + 4, length - 2)});
    // Scan data follows without segment lengths, so the walk must end here; the caller relies on
    // this segment being last.
    if (marker == 0xDA) break;  // start of scan
    at += 2 + length;
  }
  return segments;
}

std::vector<int> bytes_of(const std::string& text) {
  std::vector<int> out;
  // Going through uint8_t keeps bytes from 0x80 up positive where char is signed.
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps file position to row-by-row index: position 2 holds index 8, the first value of the second
// row.
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A DQT payload: table id, then its 64 values in zigzag order, scaled to 40 %.
std::vector<int> expected_dqt(int id, const std::array<int, 64>& table) {
  std::vector<int> out = {id};
  // Adding 50 rounds to nearest: 16 gives 690 / 100 = 6, and 99 gives 4010 / 100 = 40. The clamp
  // keeps values within one non-zero byte.
  for (const int index : kZigzag) out.push_back(std::clamp((table[index] * 40 + 50) / 100, 1, 255));
  return out;
}

}  // namespace

void expect_screenshot_jpeg(const std::string& jpeg, std::uint32_t width, std::uint32_t height) {
  const auto segments = read_segments(jpeg);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_FALSE(segments.empty());
  ASSERT_EQ(segments.back().marker, 0xDA);
  std::vector<std::vector<int>> dqt;
  std::vector<std::vector<int>> dht;
  std::vector<int> sof;
  std::vector<int> app0;
  for (const auto& s : segments) {
    if (s.marker == 0xDB) dqt.push_back(bytes_of(s.payload));
    if (s.marker == 0xC4) dht.push_back(bytes_of(s.payload));
    if (s.marker == 0xE0) app0 = bytes_of(s.payload);
    // C4, C8 and CC fall inside the range but do not start a frame, so they are let through; C2,
    // progressive, fails.
    EXPECT_FALSE(s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC)
        << "a frame other than baseline: " << int(s.marker);
    if (s.marker == 0xC0) sof = bytes_of(s.payload);
  }
  EXPECT_EQ(segments.front().marker, 0xE0);
  // JFIF 1.01, no unit, density 1:1, no thumbnail.
  EXPECT_EQ(app0, (std::vector<int>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  // Must stop here on a mismatch, since both entries are indexed next. Two tables packed into one
  // segment would count as one and fail.
  ASSERT_EQ(dqt.size(), 2u);
  EXPECT_EQ(dqt[0], expected_dqt(0, kLuminance));
  EXPECT_EQ(dqt[1], expected_dqt(1, kChrominance));
  // 8 bits, the picture's size, components 1, 2, 3 each sampled 1 x 1 (0x11).
  const int h = static_cast<int>(height);
  const int w = static_cast<int>(width);
  // Height comes before width, high byte first: 1080 is 4, 56. In the component triples, 1 uses
  // quantisation table 0, while 2 and 3 use table 1.
  EXPECT_EQ(sof, (std::vector<int>{8, h >> 8, h & 0xff, w >> 8, w & 0xff, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // The standard Huffman tables: their code counts per length.
  ASSERT_EQ(dht.size(), 4u);
  // The first byte holds the class (0 DC, 1 AC) in its high half and the table id in its low half;
  // 16 counts follow. Segment order matters too.
  const std::vector<std::vector<int>> counts = {
      {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
      {0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
  };
  std::vector<std::vector<int>> found;
  // Takes the id byte and the 16 counts; the symbols after them are not compared.
  for (const auto& table : dht) found.emplace_back(table.begin(), table.begin() + 17);
  EXPECT_EQ(found, counts);
}

}  // namespace velorin::test
