// Screenshots: fitting the picture, the triangle filter, the JPEG's markers (the same on
// both systems), the program name of the window in front, frames in desk coordinates and
// the private screenshot files.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "desk/win/capture.h"
#include "i18n/i18n.h"
#include "platform/screen.h"
#include "support/jpeg_markers.h"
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

// The masked places of the screen land on the picture's pixels they reach: exact when the
// picture is not scaled, widened by the filter's reach when it is, clipped to the monitor.
TEST(CaptureMask, PlacesOfTheScreenInThePicture) {
  struct Case {
    const char* what;
    platform::ScreenArea masked;
    std::int32_t left, top;
    std::uint32_t width, height, fitted_width, fitted_height;
    std::vector<platform::ScreenArea> want;
  };
  const Case cases[] = {
      {"unscaled", {10, 20, 30, 40}, 0, 0, 1280, 1024, 1280, 1024, {{10, 20, 30, 40}}},
      {"second monitor", {1930, 20, 30, 40}, 1920, 0, 1280, 1024, 1280, 1024, {{10, 20, 30, 40}}},
      {"scaled by 2/3", {300, 150, 267, 43}, 0, 0, 1920, 1080, 1280, 720, {{198, 98, 182, 33}}},
      {"past the corner", {-50, -50, 100, 100}, 0, 0, 1280, 1024, 1280, 1024, {{0, 0, 50, 50}}},
      {"on another monitor", {2000, 0, 10, 10}, 0, 0, 1920, 1080, 1280, 720, {}},
      {"empty", {10, 10, 0, 5}, 0, 0, 1280, 1024, 1280, 1024, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = desk::win::masked_in_picture({c.masked}, c.left, c.top, c.width, c.height, c.fitted_width,
                                                  c.fitted_height);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.want[i].x);
      EXPECT_EQ(got[i].y, c.want[i].y);
      EXPECT_EQ(got[i].width, c.want[i].width);
      EXPECT_EQ(got[i].height, c.want[i].height);
    }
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

// Fitting straight from the copy's bytes gives the picture that converting to RGB and then
// scaling gives, for reductions of every kind and for pictures already small enough.
TEST(CaptureConvert, FittingTheCopyIsConvertingThenScaling) {
  struct Case {
    std::uint32_t width, height;
  };
  const Case cases[] = {{1920, 1080}, {2560, 1600}, {1366, 768}, {1080, 1920}, {3000, 7}, {1281, 3}, {800, 600}, {1, 1}};
  std::uint32_t noise = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<std::uint8_t> bgrx(std::size_t{c.width} * c.height * 4);
    // Blocks of noise and flat runs: both edges and plains.
    for (std::size_t i = 0; i < bgrx.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      bgrx[i] = (i / 4) % 97 < 40 ? static_cast<std::uint8_t>(noise >> 24) : static_cast<std::uint8_t>((i / 4) % 256);
    }
    const auto fitted = desk::win::fit_bgrx(c.width, c.height, bgrx);
    ASSERT_TRUE(fitted.ok()) << fitted.error();
    const auto [w, h] = desk::win::fitted_size(c.width, c.height);
    const RgbImage expected = desk::win::resize_triangle(desk::win::bgrx_to_rgb(c.width, c.height, bgrx).value(), w, h);
    EXPECT_EQ(fitted->width, w);
    EXPECT_EQ(fitted->height, h);
    EXPECT_EQ(fitted->rgb, expected.rgb);
  }
  const std::vector<std::uint8_t> short_data(1919 * 1080 * 4);
  const auto refused = desk::win::fit_bgrx(1920, 1080, short_data);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error() == "capture illisible" || refused.error() == "unreadable screenshot");
}

// Sums at the top of the range neither wrap nor pass 255: white stays white, black stays
// black, through every reduction ratio.
TEST(CaptureResize, ExtremesStayExact) {
  for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{255}}) {
    for (const std::uint32_t source : {3u, 7u, 1920u, 2561u, 3840u}) {
      RgbImage image;
      image.width = source;
      image.height = 5;
      image.rgb.assign(std::size_t{source} * 5 * 3, value);
      const RgbImage small = desk::win::resize_triangle(image, std::max(1u, source * 2 / 3), 2);
      for (const auto v : small.rgb) ASSERT_EQ(v, value) << source;
    }
  }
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

// ---------------------------------------------------------------- the JPEG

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
  test::expect_screenshot_jpeg(*jpeg, 40, 24);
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

// A failed copy of the screen reaches the bubble in the user's words, chosen from the
// facts the system reported; the system's own text is never read as a pattern.
TEST(CaptureTexts, AFailedCopyIsToldFromItsFacts) {
  struct Row {
    util::Error failure;
    const char* french;
    const char* english;
  };
  const Row rows[] = {
      {util::fail("pas de connexion", util::ErrorKind::refused), "capture impossible (pas d'accès à l'écran)",
       "couldn't capture the screen (no access to it)"},
      {util::fail("copie d'écran incomplète", util::ErrorKind::malformed), "capture incomplète",
       "incomplete screenshot"},
      {util::fail_call("BitBlt", 5, "Accès refusé."), "capture impossible : Accès refusé.",
       "couldn't capture the screen: Accès refusé."},
      {util::fail_call("XGetImage", 0, "XGetImage 10x10+0+0"), "capture impossible : XGetImage 10x10+0+0",
       "couldn't capture the screen: XGetImage 10x10+0+0"},
      {util::fail_call("BitBlt", 8, "{} {0} %s"), "capture impossible : {} {0} %s",
       "couldn't capture the screen: {} {0} %s"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(desk::win::screen_copy_failure_text(row.failure), i18n::pick(row.french, row.english))
        << row.failure.text;
}

}  // namespace
}  // namespace velorin
