// What a screenshot adds to a question, at 1920 x 1080 on a virtual display: the copy, the
// scaling, the JPEG, the file, base64 and the request body, each and in total (wall time,
// which is what the user waits); the same steps as the program took them before (a shared
// memory segment made per copy, a floating-point scaler after a full-size RGB conversion, the
// picture copied into a JSON value); and the same JPEG made by cjpeg and by an import | cjpeg
// pipeline. Every figure comes with the load average it was taken under, and the summary
// checks that the picture is the same as the earlier scaler's, within a grey level on average.
// Run by hand (bench/capture.sh); CTest does not run it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture_before.h"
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
using bench::float_resize;
using bench::old_base64;

constexpr platform::ScreenArea kScreen{0, 0, 1920, 1080};
const desk::win::Monitor kMonitor{0, 0, 1920, 1080, 1.0};

std::filesystem::path g_folder;
std::string g_display;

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

// The load average over the last minute, as /proc/loadavg gives it.
double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

// Every figure is printed with the load it was measured under.
void note_load(benchmark::State& state) { state.counters["load1"] = load_average(); }

platform::ScreenPixels full_copy() { return platform::copy_screen(kScreen).value(); }

desk::win::RgbImage full_picture() {
  const auto pixels = full_copy();
  return desk::win::bgrx_to_rgb(pixels.width, pixels.height, pixels.bgrx).value();
}

nlohmann::json body_fields() {
  const nlohmann::json history = nlohmann::json::array({nlohmann::json::array({"bonjour", "Bonjour !"})});
  return {{"conversation", {{"id", "1734430000000"}, {"title", "Une question"}}},
          {"history", history},
          {"question", "que vois-tu sur mon écran ?"},
          {"width", 1280},
          {"height", 720}};
}

// The body as the program built it before: the base64 text copied into a JSON value, then
// written out with every character checked for escapes.
std::string old_request_body(const std::string& image) {
  nlohmann::json body = body_fields();
  body["image"] = image;
  return body.dump();
}

// The body as the program builds it now (brain::ask): the fields written out, then the
// picture's base64 straight into the text.
std::string request_body(std::string_view jpeg) {
  std::string body = body_fields().dump();
  body.pop_back();
  body.reserve(body.size() + jpeg.size() / 3 * 4 + 16);
  body += ",\"image\":\"";
  util::base64_append(body, jpeg);
  body += "\"}";
  return body;
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  char block[64 * 1024];
  while (in && (in.read(block, sizeof block), in.gcount() > 0)) bytes.append(block, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string old_read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const std::vector<std::string>& args, benchmark::State& state) {
  const pid_t pid = test::spawn_quiet(args);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    state.SkipWithError(("failed: " + args.front()).c_str());
}

std::string small_jpeg() {
  const auto pixels = full_copy();
  const auto small = desk::win::fit_bgrx(pixels.width, pixels.height, pixels.bgrx).value();
  return util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality).value();
}

// ---------------------------------------------------------------- the steps, now

// The copy as the program takes it now: read where it lies, in the kept shared memory.
void Copy(benchmark::State& state) {
  for (auto _ : state) {
    std::uint8_t first = 0;
    const auto read = platform::read_screen(kScreen, [&first](const platform::ScreenView& view) { first = *view.bgrx; });
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(read);
  }
  note_load(state);
}

void FitBgrx(benchmark::State& state) {
  const auto pixels = full_copy();
  for (auto _ : state) benchmark::DoNotOptimize(desk::win::fit_bgrx(pixels.width, pixels.height, pixels.bgrx));
  note_load(state);
}

// The copy and the fitting together, as capture_monitor takes them: the scaler reads the
// pixels the server has just written, not a picture already in the cache.
void CopyAndFit(benchmark::State& state) {
  for (auto _ : state) {
    desk::win::RgbImage fitted;
    const auto read = platform::read_screen(kScreen, [&fitted](const platform::ScreenView& view) {
      fitted = desk::win::fit_bgrx_rows(view.width, view.height, view.stride, view.bgrx);
    });
    benchmark::DoNotOptimize(fitted);
    benchmark::DoNotOptimize(read);
  }
  note_load(state);
}

void EncodeJpeg(benchmark::State& state) {
  const auto pixels = full_copy();
  const auto small = desk::win::fit_bgrx(pixels.width, pixels.height, pixels.bgrx).value();
  std::size_t size = 0;
  for (auto _ : state) {
    auto jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality);
    size = jpeg->size();
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["bytes"] = static_cast<double>(size);
  note_load(state);
}

// The folder checks, the sweep of forgotten pictures, the private file and its removal.
void WriteFile(benchmark::State& state) {
  const auto jpeg = small_jpeg();
  for (auto _ : state) {
    auto folder = platform::private_picture_folder();
    auto file = platform::write_private_file(*folder, "velorin-shot-", ".jpg", jpeg);
    std::filesystem::remove(*file);
  }
  note_load(state);
}

void ReadFile(benchmark::State& state) {
  const auto file = platform::write_private_file(g_folder, "velorin-shot-", ".jpg", small_jpeg()).value();
  for (auto _ : state) benchmark::DoNotOptimize(read_all(file));
  std::filesystem::remove(file);
  note_load(state);
}

void RequestBody(benchmark::State& state) {
  const auto jpeg = small_jpeg();
  for (auto _ : state) benchmark::DoNotOptimize(request_body(jpeg));
  note_load(state);
}

// One screenshot to its request body: capture to file, then the request reads the file and
// builds its body with the base64 in it; the file is removed afterwards. False (the run
// marked as failed) when the capture fails.
bool capture_to_body(benchmark::State& state) {
  auto capture = desk::win::capture_monitor(kMonitor);
  if (!capture) {
    state.SkipWithError(capture.error().c_str());
    return false;
  }
  benchmark::DoNotOptimize(request_body(read_all(util::path_from_utf8(capture->path))));
  desk::win::discard_capture(*capture);
  return true;
}

// The whole overhead of a question's screenshot, back to back.
void Total(benchmark::State& state) {
  for (auto _ : state)
    if (!capture_to_body(state)) break;
  note_load(state);
}

// The first screenshot after a quiet while, as most questions come: a few seconds without a
// copy (the shared memory and its pages are kept for minutes now), the caches gone cold.
void TotalFirstAfterQuiet(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    state.ResumeTiming();
    if (!capture_to_body(state)) break;
  }
  note_load(state);
}

// The same after the pages were handed back, as a quiet second did before: what a question
// paid then.
void TotalFirstAfterForgetting(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    platform::forget_screen_pixels();
    state.ResumeTiming();
    if (!capture_to_body(state)) break;
  }
  note_load(state);
}

// ---------------------------------------------------------------- the steps, before

void OldCopy(benchmark::State& state) {
  for (auto _ : state) {
    platform::release_screen_copies();  // a segment made and attached per copy
    benchmark::DoNotOptimize(platform::copy_screen(kScreen));
  }
  note_load(state);
}

void OldConvertAndScale(benchmark::State& state) {
  const auto pixels = full_copy();
  for (auto _ : state) {
    const auto rgb = desk::win::bgrx_to_rgb(pixels.width, pixels.height, pixels.bgrx);
    benchmark::DoNotOptimize(float_resize(*rgb, 1280, 720));
  }
  note_load(state);
}

void OldReadAndBody(benchmark::State& state) {
  const auto file = platform::write_private_file(g_folder, "velorin-shot-", ".jpg", small_jpeg()).value();
  for (auto _ : state) benchmark::DoNotOptimize(old_request_body(old_base64(old_read_all(file))));
  std::filesystem::remove(file);
  note_load(state);
}

// The whole road as it was, with today's JPEG and file steps (which did not change).
void OldTotal(benchmark::State& state) {
  for (auto _ : state) {
    platform::release_screen_copies();
    auto pixels = platform::copy_screen(kScreen);
    auto rgb = desk::win::bgrx_to_rgb(pixels->width, pixels->height, pixels->bgrx);
    pixels->bgrx = {};
    const auto small = float_resize(*rgb, 1280, 720);
    const auto jpeg = util::encode_jpeg(small.rgb.data(), small.width, small.height, desk::win::kJpegQuality);
    const auto folder = platform::private_picture_folder();
    const auto file = platform::write_private_file(*folder, "velorin-shot-", ".jpg", *jpeg);
    benchmark::DoNotOptimize(old_request_body(old_base64(old_read_all(*file))));
    std::filesystem::remove(*file);
  }
  note_load(state);
}

// libjpeg-turbo's own command on the same scaled picture, read from a PPM file.
void CjpegCommand(benchmark::State& state) {
  const auto small = float_resize(full_picture(), 1280, 720);
  const auto ppm = g_folder / "bench.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n1280 720\n255\n";
    out.write(reinterpret_cast<const char*>(small.rgb.data()), static_cast<std::streamsize>(small.rgb.size()));
  }
  const auto jpeg = (g_folder / "bench-cjpeg.jpg").string();
  for (auto _ : state) run({"cjpeg", "-quality", "80", "-sample", "1x1", "-outfile", jpeg, ppm.string()}, state);
  note_load(state);
}

// What a shell script would do: ImageMagick's import grabs and scales the screen, cjpeg encodes.
void ImportPipeline(benchmark::State& state) {
  const auto jpeg = (g_folder / "bench-import.jpg").string();
  const std::string script = "import -display " + g_display + " -window root -filter Triangle -resize 1280x720 ppm:- | "
                             "cjpeg -quality 80 -sample 1x1 -outfile " + jpeg;
  for (auto _ : state) run({"sh", "-c", script}, state);
  note_load(state);
}

// Keeps each benchmark's wall time per iteration (in ms) for the summary.
class Collecting : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate)
        wall[r.run_name.function_name + "/" + r.aggregate_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> wall;
};

// The new picture against the earlier scaler's on the drawn desktop: mean and largest
// difference per channel value.
std::pair<double, int> difference_from_before() {
  const auto pixels = full_copy();
  const auto now = desk::win::fit_bgrx(pixels.width, pixels.height, pixels.bgrx).value();
  const auto before = float_resize(desk::win::bgrx_to_rgb(pixels.width, pixels.height, pixels.bgrx).value(), 1280, 720);
  if (now.rgb.size() != before.rgb.size()) return {1e9, 255};
  double sum = 0;
  int largest = 0;
  for (std::size_t i = 0; i < now.rgb.size(); ++i) {
    const int d = std::abs(int{now.rgb[i]} - int{before.rgb[i]});
    sum += d;
    largest = std::max(largest, d);
  }
  return {sum / static_cast<double>(now.rgb.size()), largest};
}

double figure(const Collecting& collected, const std::string& name) {
  const auto it = collected.wall.find(name);
  return it == collected.wall.end() ? -1 : it->second;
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
  const auto add = [&](const char* name, void (*body)(benchmark::State&)) {
    // Repeated, with the best run beside the median: on a loaded machine the best is the
    // code's own cost and the median what a user would wait.
    benchmark::RegisterBenchmark(name, body)
        ->Unit(unit)
        ->UseRealTime()
        ->Repetitions(3)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  };
  add("1_copy_1920x1080", Copy);
  add("2_fit_bgrx_to_1280x720", FitBgrx);
  add("1_2_copy_and_fit_in_place", CopyAndFit);
  add("3_jpeg_q80_444", EncodeJpeg);
  add("4_folder_and_private_file", WriteFile);
  add("5_read_file", ReadFile);
  add("6_base64_into_body", RequestBody);
  add("7_total_capture_to_body", Total);
  // A few quiet seconds each: a handful of runs is enough.
  benchmark::RegisterBenchmark("7b_total_first_after_quiet", TotalFirstAfterQuiet)
      ->Unit(unit)
      ->UseRealTime()
      ->Iterations(4)
      ->Repetitions(3)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  add("before_7b_first_after_pages_handed_back", TotalFirstAfterForgetting);
  add("before_1_copy_new_segment", OldCopy);
  add("before_2_rgb_and_float_scale", OldConvertAndScale);
  add("before_5_6_read_base64_json", OldReadAndBody);
  add("before_7_total", OldTotal);
  add("cmp_cjpeg_same_picture", CjpegCommand);
  add("cmp_import_pipe_cjpeg", ImportPipeline);
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto [mean, largest] = difference_from_before();
  std::printf("\nsummary (wall ms, median of 3 runs and best; load average %.2f at the end)\n", load_average());
  for (const char* kind : {"median", "min"}) {
    const auto at = [&](const std::string& name) { return figure(reporter, name + "/" + kind); };
    const double total = at("7_total_capture_to_body");
    const double before = at("before_7_total");
    const double import = at("cmp_import_pipe_cjpeg");
    double steps = 0;
    for (const char* step : {"1_copy_1920x1080", "2_fit_bgrx_to_1280x720", "3_jpeg_q80_444", "4_folder_and_private_file",
                             "5_read_file", "6_base64_into_body"})
      steps += std::max(0.0, at(step));
    std::printf("  %-6s screenshot to request body %.1f ms (steps add up to %.1f); "
                "before %.1f (%.2fx); import | cjpeg %.1f: now %.1fx faster, before %.1fx\n",
                kind, total, steps, before, total > 0 ? before / total : 0.0, import,
                total > 0 ? import / total : 0.0, before > 0 ? import / before : 0.0);
    const double first = at("7b_total_first_after_quiet");
    const double forgotten = at("before_7b_first_after_pages_handed_back");
    std::printf("  %-6s first screenshot after a quiet while %.1f ms (%.1fx faster than import | cjpeg); "
                "with the pages handed back, as before, %.1f ms\n",
                kind, first, first > 0 ? import / first : 0.0, forgotten);
  }
  std::printf("  picture against the earlier scaler: mean difference %.3f grey levels, largest %d: %s\n", mean, largest,
              mean <= 1.0 ? "the same within a grey level" : "DIFFERENT");
  XCloseDisplay(display);
  return mean <= 1.0 ? 0 : 1;
}
