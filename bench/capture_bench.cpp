// What a screenshot adds to a question, at 1920 x 1080 on a virtual display: the copy, the
// conversion, the scaling, the JPEG, the file, base64 and the request body, each and in
// total; then the same JPEG made by cjpeg and by an import | cjpeg pipeline for comparison.
// Run by hand (bench/capture.sh); CTest does not run it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "desk/win/capture.h"
#include "platform/screen.h"
#include "support/test_support.h"
#include "util/base64.h"
#include "util/jpeg.h"
#include "util/utf.h"

// Xlib last: its macros would rename the project's types.
#include <X11/Xlib.h>

#include "linux/virtual_display.h"

namespace {

using namespace velorin;

constexpr platform::ScreenArea kScreen{0, 0, 1920, 1080};
const desk::win::Monitor kMonitor{0, 0, 1920, 1080, 1.0};

std::filesystem::path g_folder;
std::string g_display;

platform::ScreenCopyTexts texts() { return {"no access", "copy failed: {}", "incomplete"}; }

// Something like a desktop: windows of flat colour, bars, lines of text and a photo-like
// gradient, so that the JPEG has edges and detail to encode.
void draw_desktop(Display* display) {
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  std::mt19937 random(42);
  for (int y = 0; y < 1080; y += 2) {
    XSetForeground(display, gc, (static_cast<unsigned long>(y * 255 / 1080) << 16) | 0x3060a0);
    XFillRectangle(display, root, gc, 0, y, 1920, 2);
  }
  for (int i = 0; i < 40; ++i) {
    const int x = static_cast<int>(random() % 1600);
    const int y = static_cast<int>(random() % 800);
    const unsigned w = 200 + random() % 600;
    const unsigned h = 150 + random() % 400;
    XSetForeground(display, gc, 0xf0f0f0 - (random() % 0x202020));
    XFillRectangle(display, root, gc, x, y, w, h);
    XSetForeground(display, gc, 0x2050c0);
    XFillRectangle(display, root, gc, x, y, w, 24);
    XSetForeground(display, gc, 0x202020);
    for (unsigned line = 40; line + 14 < h; line += 16) {
      std::string text;
      for (unsigned c = 0; c < w / 7; ++c) text += static_cast<char>('a' + random() % 26);
      XDrawString(display, root, gc, x + 6, y + static_cast<int>(line), text.c_str(), static_cast<int>(text.size()));
    }
  }
  XFreeGC(display, gc);
  XSync(display, False);
}

desk::win::RgbImage full_picture() {
  auto pixels = platform::copy_screen(kScreen, texts());
  return desk::win::bgrx_to_rgb(pixels->width, pixels->height, pixels->bgrx).value();
}

std::string request_body(const std::string& image) {
  const nlohmann::json history = nlohmann::json::array({nlohmann::json::array({"bonjour", "Bonjour !"})});
  nlohmann::json body = {{"conversation", {{"id", "1734430000000"}, {"title", "Une question"}}},
                         {"history", history},
                         {"question", "que vois-tu sur mon écran ?"}};
  body["image"] = image;
  body["width"] = 1280;
  body["height"] = 720;
  return body.dump();
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const std::vector<std::string>& args, benchmark::State& state) {
  const pid_t pid = test::spawn_quiet(args);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    state.SkipWithError(("failed: " + args.front()).c_str());
}

void Copy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::copy_screen(kScreen, texts()));
}

void ConvertToRgb(benchmark::State& state) {
  const auto pixels = platform::copy_screen(kScreen, texts());
  for (auto _ : state) benchmark::DoNotOptimize(desk::win::bgrx_to_rgb(pixels->width, pixels->height, pixels->bgrx));
}

void Scale(benchmark::State& state) {
  const auto picture = full_picture();
  for (auto _ : state) benchmark::DoNotOptimize(desk::win::resize_triangle(picture, 1280, 720));
}

void EncodeJpeg(benchmark::State& state) {
  const auto small = desk::win::resize_triangle(full_picture(), 1280, 720);
  std::size_t size = 0;
  for (auto _ : state) {
    auto jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality);
    size = jpeg->size();
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void WriteFile(benchmark::State& state) {
  const auto small = desk::win::resize_triangle(full_picture(), 1280, 720);
  const auto jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality);
  for (auto _ : state) {
    auto file = platform::write_private_file(g_folder, "velorin-shot-", ".jpg", *jpeg);
    std::filesystem::remove(*file);
  }
}

void Base64(benchmark::State& state) {
  const auto small = desk::win::resize_triangle(full_picture(), 1280, 720);
  const auto jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality);
  for (auto _ : state) benchmark::DoNotOptimize(util::base64_encode(*jpeg));
}

void RequestBody(benchmark::State& state) {
  const auto small = desk::win::resize_triangle(full_picture(), 1280, 720);
  const auto jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality);
  const std::string image = util::base64_encode(*jpeg);
  for (auto _ : state) benchmark::DoNotOptimize(request_body(image));
}

// The whole overhead of a question's screenshot: capture to file, then the request reads
// the file, encodes it and builds its body; the file is removed afterwards.
void Total(benchmark::State& state) {
  for (auto _ : state) {
    auto capture = desk::win::capture_monitor(kMonitor);
    if (!capture) {
      state.SkipWithError(capture.error().c_str());
      break;
    }
    const std::string body = request_body(util::base64_encode(read_all(util::path_from_utf8(capture->path))));
    benchmark::DoNotOptimize(body);
    desk::win::discard_capture(*capture);
  }
}

// libjpeg-turbo's own command on the same scaled picture, read from a PPM file.
void CjpegCommand(benchmark::State& state) {
  const auto small = desk::win::resize_triangle(full_picture(), 1280, 720);
  const auto ppm = g_folder / "bench.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n1280 720\n255\n";
    out.write(reinterpret_cast<const char*>(small.rgb.data()), static_cast<std::streamsize>(small.rgb.size()));
  }
  const auto jpeg = (g_folder / "bench-cjpeg.jpg").string();
  for (auto _ : state) run({"cjpeg", "-quality", "80", "-sample", "1x1", "-outfile", jpeg, ppm.string()}, state);
}

// What a shell script would do: ImageMagick's import grabs and scales the screen, cjpeg encodes.
void ImportPipeline(benchmark::State& state) {
  const auto jpeg = (g_folder / "bench-import.jpg").string();
  const std::string script = "import -display " + g_display + " -window root -filter Triangle -resize 1280x720 ppm:- | "
                             "cjpeg -quality 80 -sample 1x1 -outfile " + jpeg;
  for (auto _ : state) run({"sh", "-c", script}, state);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  test::VirtualDisplay screen;
  if (screen.name().empty()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  g_display = screen.name();
  test::TempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  test::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", runtime.path().string());
  g_folder = platform::private_picture_folder().value();
  Display* display = XOpenDisplay(g_display.c_str());
  if (display == nullptr) return 1;
  draw_desktop(display);

  const auto unit = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("1_copy_1920x1080", Copy)->Unit(unit);
  benchmark::RegisterBenchmark("2_bgrx_to_rgb", ConvertToRgb)->Unit(unit);
  benchmark::RegisterBenchmark("3_scale_to_1280x720", Scale)->Unit(unit);
  benchmark::RegisterBenchmark("4_jpeg_q80_444", EncodeJpeg)->Unit(unit);
  benchmark::RegisterBenchmark("5_write_private_file", WriteFile)->Unit(unit);
  benchmark::RegisterBenchmark("6_base64", Base64)->Unit(unit);
  benchmark::RegisterBenchmark("7_request_body", RequestBody)->Unit(unit);
  benchmark::RegisterBenchmark("8_total_capture_to_body", Total)->Unit(unit);
  benchmark::RegisterBenchmark("cmp_cjpeg_same_picture", CjpegCommand)->Unit(unit)->UseRealTime();
  benchmark::RegisterBenchmark("cmp_import_pipe_cjpeg", ImportPipeline)->Unit(unit)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(display);
  return 0;
}
