// Screenshots: fitting the picture, the triangle filter, the JPEG's markers (the same on
// both systems), the program name of the window in front, frames in desk coordinates and
// the private screenshot files.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "desk/win/capture.h"
#include "platform/screen.h"
#include "support/test_support.h"
#include "util/jpeg.h"
#include "util/utf.h"

namespace velorin {
namespace {

using desk::win::RgbImage;

TEST(CaptureFit, LongerSideAtMost1280) {
  struct Case {
    std::uint32_t w, h, fitted_w, fitted_h;
  };
  const Case cases[] = {
      {1920, 1080, 1280, 720}, {1366, 768, 1280, 720},  {1280, 1024, 1280, 1024}, {2560, 1600, 1280, 800},
      {1080, 1920, 720, 1280}, {3840, 2160, 1280, 720}, {800, 600, 800, 600},      {2000, 1, 1280, 1},
  };
  for (const auto& c : cases) {
    const auto [w, h] = desk::win::fitted_size(c.w, c.h);
    EXPECT_EQ(w, c.fitted_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fitted_h) << c.w << "x" << c.h;
  }
}

RgbImage grey_row(const std::vector<std::uint8_t>& values, bool vertical) {
  RgbImage image;
  image.width = vertical ? 1 : static_cast<std::uint32_t>(values.size());
  image.height = vertical ? static_cast<std::uint32_t>(values.size()) : 1;
  for (const auto v : values) image.rgb.resize(image.rgb.size() + 3, v);
  return image;
}

// Values worked out by hand from the filter's rule (centre (i + 0.5) * r, support max(1, r),
// weight 1 - distance / support, normalised), along either axis.
TEST(CaptureResize, TriangleFilterAlongEachAxis) {
  struct Case {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      // r = 2: weights .75 .75 .25 over 0, 60, 120 -> 75 / 1.75; .25 .75 .75 over 60, 120, 180 -> 240 / 1.75.
      {{0, 60, 120, 180}, {43, 137}},
      // r = 1.5: centre 0.75 weighs 0 and 90 by 5/6 and 1/2 (180 is out of reach) -> 45 / (4/3);
      // centre 2.25 weighs 90 and 180 by 1/2 and 5/6 -> 195 / (4/3).
      {{0, 90, 180}, {34, 146}},
      // A flat picture stays flat, whatever the ratio.
      {{200, 200, 200, 200, 200}, {200, 200, 200}},
  };
  for (const bool vertical : {false, true}) {
    for (const auto& c : cases) {
      const RgbImage source = grey_row(c.source, vertical);
      const auto n = static_cast<std::uint32_t>(c.expected.size());
      const RgbImage result = desk::win::resize_triangle(source, vertical ? 1 : n, vertical ? n : 1);
      ASSERT_EQ(result.rgb.size(), c.expected.size() * 3);
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(result.rgb[i * 3], c.expected[i]) << "pixel " << i << (vertical ? " vertical" : " horizontal");
        EXPECT_EQ(result.rgb[i * 3 + 2], c.expected[i]);
      }
    }
  }
}

TEST(CaptureResize, SameSizeIsTheSamePicture) {
  const RgbImage source = grey_row({1, 2, 3, 4}, false);
  EXPECT_EQ(desk::win::resize_triangle(source, 4, 1).rgb, source.rgb);
}

TEST(CaptureConvert, BgrxToRgbAndShortData) {
  const std::vector<std::uint8_t> bgrx = {1, 2, 3, 99, 10, 20, 30, 99};
  const auto image = desk::win::bgrx_to_rgb(2, 1, bgrx);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image->rgb, (std::vector<std::uint8_t>{3, 2, 1, 30, 20, 10}));
  const auto short_data = desk::win::bgrx_to_rgb(3, 1, bgrx);
  ASSERT_FALSE(short_data.ok());
  EXPECT_TRUE(short_data.error() == "capture illisible" || short_data.error() == "unreadable screenshot");
}

TEST(ForegroundProgram, StemOfTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"winword.exe", "winword"}, {"archive.tar.gz", "archive.tar"}, {".bashrc", ".bashrc"},
      {"firefox-esr", "firefox-esr"}, {"..", ""},                    {".", ""},
      {"", ""},                   {"a.", "a"},                       {"éditeur.exe", "éditeur"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(desk::win::program_stem(name), stem) << name;
}

TEST(ForegroundFrame, PhysicalFrameInDeskCoordinates) {
  struct Case {
    desk::win::Monitor monitor;
    std::array<std::int32_t, 4> frame;  // left, top, right, bottom
    desk::win::DeskRect desk;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080, 1.0}, {100, 200, 400, 350}, {100, 200, 300, 150}},
      {{1920, 0, 2880, 1620, 1.5}, {2220, 150, 2820, 750}, {2120, 100, 400, 400}},
      {{-1280, 0, 1280, 1024, 1.25}, {-1000, 11, -500, 511}, {-1056, 9, 400, 400}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desk::win::frame_to_desk(c.monitor, c.frame[0], c.frame[1], c.frame[2], c.frame[3]), c.desk)
        << c.frame[0] << "," << c.frame[1];
  }
}

// ---------------------------------------------------------------- the JPEG's markers

struct Segment {
  std::uint8_t marker = 0;
  std::string payload;
};

// The segments before the picture data, in file order.
std::vector<Segment> read_segments(const std::string& jpeg) {
  std::vector<Segment> segments;
  if (jpeg.size() < 4 || static_cast<std::uint8_t>(jpeg[0]) != 0xFF || static_cast<std::uint8_t>(jpeg[1]) != 0xD8)
    return segments;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (static_cast<std::uint8_t>(jpeg[at]) != 0xFF) break;
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    const std::size_t length =
        (std::size_t(static_cast<std::uint8_t>(jpeg[at + 2])) << 8) | static_cast<std::uint8_t>(jpeg[at + 3]);
    segments.push_back({marker, jpeg.substr(at + 4, length - 2)});
    if (marker == 0xDA) break;  // start of scan
    at += 2 + length;
  }
  return segments;
}

std::vector<int> bytes_of(const std::string& text) {
  std::vector<int> out;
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
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A DQT payload: table id, then its 64 values in zigzag order, scaled to 40 %.
std::vector<int> expected_dqt(int id, const std::array<int, 64>& table) {
  std::vector<int> out = {id};
  for (const int index : kZigzag) out.push_back(std::clamp((table[index] * 40 + 50) / 100, 1, 255));
  return out;
}

RgbImage gradient(std::uint32_t width, std::uint32_t height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (const unsigned v : {x * 255 / width, y * 255 / height, (x + y) % 256})
        image.rgb.push_back(static_cast<std::uint8_t>(v));
  return image;
}

TEST(CaptureJpeg, BaselineJfifAtQuality80WithoutSubsampling) {
  const RgbImage image = gradient(40, 24);
  const auto jpeg = util::encode_jpeg(image.rgb.data(), image.width, image.height, desk::win::kJpegQuality);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  const auto segments = read_segments(*jpeg);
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
    EXPECT_FALSE(s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC)
        << "a frame other than baseline: " << int(s.marker);
    if (s.marker == 0xC0) sof = bytes_of(s.payload);
  }
  EXPECT_EQ(segments.front().marker, 0xE0);
  // JFIF 1.01, no unit, density 1:1, no thumbnail.
  EXPECT_EQ(app0, (std::vector<int>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  ASSERT_EQ(dqt.size(), 2u);
  EXPECT_EQ(dqt[0], expected_dqt(0, kLuminance));
  EXPECT_EQ(dqt[1], expected_dqt(1, kChrominance));
  // 8 bits, 24 lines of 40, components 1, 2, 3 each sampled 1 x 1 (0x11).
  EXPECT_EQ(sof, (std::vector<int>{8, 0, 24, 0, 40, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // The standard Huffman tables: their code counts per length.
  ASSERT_EQ(dht.size(), 4u);
  const std::vector<std::vector<int>> counts = {
      {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
      {0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
  };
  std::vector<std::vector<int>> found;
  for (const auto& table : dht) found.emplace_back(table.begin(), table.begin() + 17);
  EXPECT_EQ(found, counts);
}

constexpr std::size_t kExpectedJpegSize = 1067;
constexpr std::uint64_t kExpectedJpegHash = 472444376090848207ull;

// Both builds link the same libjpeg-turbo release: the same picture gives the same bytes.
TEST(CaptureJpeg, SameBytesOnBothSystems) {
  const RgbImage image = gradient(64, 48);
  const auto jpeg = util::encode_jpeg(image.rgb.data(), image.width, image.height, desk::win::kJpegQuality);
  ASSERT_TRUE(jpeg.ok());
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const char c : *jpeg) hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  EXPECT_EQ(jpeg->size(), kExpectedJpegSize);
  EXPECT_EQ(hash, kExpectedJpegHash);
}

TEST(CaptureJpeg, EmptyPictureIsTheEncodersError) {
  const std::uint8_t pixel[3] = {0, 0, 0};
  const auto jpeg = util::encode_jpeg(pixel, 0, 0, 80);
  ASSERT_FALSE(jpeg.ok());
  EXPECT_FALSE(jpeg.error().empty());
}

// ---------------------------------------------------------------- private files

TEST(CaptureFiles, EveryWriteGetsItsOwnCompleteFile) {
  test::TempDir dir;
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(20000 + i * 1000, static_cast<char>('a' + i)));
  std::vector<std::string> paths(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto path = platform::write_private_file(dir.path(), "velorin-shot-", ".jpg", contents[i]);
      if (path) paths[i] = util::path_to_utf8(*path);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), std::size_t{kWriters});
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_FALSE(paths[i].empty()) << i;
    const auto name = util::path_from_utf8(paths[i]).filename().string();
    EXPECT_EQ(name.rfind("velorin-shot-", 0), 0u) << name;
    EXPECT_EQ(test::read_file(util::path_from_utf8(paths[i])), contents[i]) << i;
  }
}

TEST(CaptureFiles, DiscardRemovesTheFile) {
  test::TempDir dir;
  auto path = platform::write_private_file(dir.path(), "velorin-shot-", ".jpg", "x");
  ASSERT_TRUE(path.ok()) << path.error();
  desk::win::Capture capture;
  capture.path = util::path_to_utf8(*path);
  desk::win::discard_capture(capture);
  EXPECT_FALSE(std::filesystem::exists(*path));
  desk::win::discard_capture(capture);  // already gone: nothing happens
}

TEST(CaptureFiles, MissingFolderIsTheSystemsError) {
  test::TempDir dir;
  auto path = platform::write_private_file(dir.path() / "missing", "velorin-shot-", ".jpg", "x");
  ASSERT_FALSE(path.ok());
  EXPECT_NE(path.error().find("missing"), std::string::npos) << path.error();
}

}  // namespace
}  // namespace velorin
