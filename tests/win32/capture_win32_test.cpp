// The win32 screen backend: a GDI copy of the screen, the details of a window of this
// process, and the screenshot file in the user's temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "desk/win/capture.h"
#include "platform/screen.h"
#include "support/jpeg_markers.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

// Follows a capture through its whole life: the file holds a JPEG of the size asked for, since 320
// by 200 needs no shrinking, and discard_capture removes it from disk.
TEST(CaptureWin32, CopiesAMonitorRectangleIntoAJpegFile) {
  const auto capture = desk::win::capture_monitor({0, 0, 320, 200, 1.0});
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_EQ(capture->width, 320u);
  EXPECT_EQ(capture->height, 200u);
  const auto file = util::path_from_utf8(capture->path);
  EXPECT_EQ(file.filename().string().rfind("velorin-shot-", 0), 0u);
  test::expect_screenshot_jpeg(test::read_file(file), 320, 200);
  desk::win::discard_capture(*capture);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CaptureWin32, LargeMonitorIsFitted) {
  const auto pixels = platform::copy_screen({0, 0, 1366, 768});
  ASSERT_TRUE(pixels.ok()) << pixels.error();
  // Four bytes for each pixel and no padding between rows: 1366 * 768 * 4 = 4196352. The raw copy
  // keeps the full size; the fitting shows only in the capture below.
  EXPECT_EQ(pixels->bgrx.size(), std::size_t{1366} * 768 * 4);
  const auto capture = desk::win::capture_monitor({0, 0, 1366, 768, 1.0});
  ASSERT_TRUE(capture.ok()) << capture.error();
  // The width goes from 1366 to 1280 and the height follows in proportion: 768 * 1280 / 1366 is
  // about 719.6, which comes out as 720.
  EXPECT_EQ(capture->width, 1280u);
  EXPECT_EQ(capture->height, 720u);
  test::expect_screenshot_jpeg(test::read_file(util::path_from_utf8(capture->path)), 1280, 720);
  desk::win::discard_capture(*capture);
}

// One zero side is enough for refusal, even with a valid height. Both sentences are accepted
// because the test doesn't set the language.
TEST(CaptureWin32, EmptyMonitorIsNotFound) {
  const auto capture = desk::win::capture_monitor({0, 0, 0, 1080, 1.0});
  ASSERT_FALSE(capture.ok());
  EXPECT_TRUE(capture.error() == "écran introuvable" || capture.error() == "screen not found") << capture.error();
}

TEST(CaptureWin32, DetailsOfAWindowOfThisProcess) {
  // Longer than the details can carry: of the 600 characters the first 511 are expected back, so a
  // long title is cut and isn't an error.
  const std::wstring title(600, L'x');
  // Created without WS_VISIBLE and never shown, so the details must be readable for a hidden
  // window too.
  HWND window = CreateWindowExW(0, L"STATIC", title.c_str(), WS_OVERLAPPEDWINDOW, 120, 80, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  const auto details = platform::window_details(reinterpret_cast<std::uintptr_t>(window));
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->title, std::string(511, 'x'));
  // The window is this test program's own: its file name, and the name without ".exe".
  wchar_t own[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
  const std::filesystem::path own_file(own);
  EXPECT_EQ(details->program_file, util::path_to_utf8(own_file.filename()));
  EXPECT_EQ(desk::win::program_stem(details->program_file), util::path_to_utf8(own_file.stem()));
  ASSERT_TRUE(details->frame.has_value());
  EXPECT_GT(details->frame->width, 0);
  EXPECT_GT(details->frame->height, 0);
  DestroyWindow(window);
  // The handle no longer names a window once destroyed, and the lookup then answers with an empty
  // optional.
  EXPECT_FALSE(platform::window_details(reinterpret_cast<std::uintptr_t>(window)).has_value());
}

}  // namespace
}  // namespace velorin
