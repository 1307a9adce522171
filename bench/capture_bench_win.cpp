// The screenshot's steps on Windows (the GDI copy), for the ratio between the steps and
// between now and before; under wine the absolute figures say little. Each step is timed
// over a number of rounds (wall clock, mean and best). Run by hand:
//   bash scripts/with-display.sh bash scripts/wine-run.sh build/windows/velorin_bench_win.exe [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "capture_before.h"
#include "desk/win/capture.h"
#include "platform/screen.h"
#include "util/base64.h"
#include "util/jpeg.h"
#include "util/utf.h"

namespace {

using namespace velorin;
using Clock = std::chrono::steady_clock;

constexpr platform::ScreenArea kArea{0, 0, 1920, 1080};

// The mean divides by rounds, so rounds must be at least 1. The call through std::function is
// timed too, the same small cost for each step.
void time_step(const char* name, int rounds, const std::function<void()>& step) {
  double total = 0;
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    step();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += ms;
    best = std::min(best, ms);
  }
  std::printf("%-34s mean %8.2f ms  best %8.2f ms\n", name, total / rounds, best);
  // Flushed per step so that finished figures show while later steps still run, even when output
  // goes to a pipe.
  std::fflush(stdout);
}

// The last block is usually short: read() then fails, but gcount() still tells how many bytes
// arrived, so they are appended before the loop ends. A file that cannot be opened gives an empty
// string.
std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  char block[64 * 1024];
  while (in && (in.read(block, sizeof block), in.gcount() > 0)) bytes.append(block, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that to one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  auto copy = platform::copy_screen(kArea);
  if (!copy) {
    std::fprintf(stderr, "no copy: %s\n", copy.error().c_str());
    return 1;
  }
  const auto folder = platform::private_picture_folder();
  if (!folder) {
    std::fprintf(stderr, "no folder: %s\n", folder.error().c_str());
    return 1;
  }
  // Made once, outside the timing, so that the later steps measure only their own work on the same
  // picture and JPEG.
  const auto small = desk::win::fit_bgrx(copy->width, copy->height, copy->bgrx).value();
  const std::string jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality).value();
  std::printf("screenshot steps at %ux%u, %d rounds each\n", copy->width, copy->height, rounds);
  time_step("1 copy (GDI)", rounds, [] { (void)platform::copy_screen(kArea); });
  time_step("2 fit to 1280x720", rounds, [&] { (void)desk::win::fit_bgrx(copy->width, copy->height, copy->bgrx); });
  time_step("3 jpeg q80 4:4:4", rounds,
            [&] { (void)util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality); });
  time_step("4 private file", rounds, [&] {
    // The removal is part of the timed step, and it keeps the rounds from piling up files.
    const auto file = platform::write_private_file(*folder, "velorin-shot-", ".jpg", jpeg);
    if (file) std::filesystem::remove(*file);
  });
  time_step("6 base64", rounds, [&] { (void)util::base64_encode(jpeg); });
  time_step("7 total capture to base64", rounds, [] {
    auto capture = desk::win::capture_monitor({0, 0, 1920, 1080, 1.0});
    if (!capture) return;
    (void)util::base64_encode(read_all(util::path_from_utf8(capture->path)));
    // Only after the file has been read back, since the capture hands over a path and not the
    // bytes.
    desk::win::discard_capture(*capture);
  });
  // The RGB conversion is timed along with the scaler because float_resize takes only RGB, while
  // fit_bgrx in step 2 starts from the BGRX pixels directly.
  time_step("before 2 rgb and float scale", rounds, [&] {
    const auto rgb = desk::win::bgrx_to_rgb(copy->width, copy->height, copy->bgrx);
    (void)bench::float_resize(*rgb, 1280, 720);
  });
  // Encodes the same JPEG as step 6, so the two figures compare directly.
  time_step("before 6 base64", rounds, [&] { (void)bench::old_base64(jpeg); });
  return 0;
}
