#include "desk/win/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "desk/win/windows.h"
#include "i18n/i18n.h"
#include "log.h"
#include "platform/desktop.h"
#include "platform/monitors.h"
#include "platform/screen.h"
#include "util/jpeg.h"
#include "util/utf.h"

namespace velorin::desk::win {
namespace {

constexpr const char* kShotPrefix = "velorin-shot-";

// The source pixels that make each target pixel along one axis: `count` neighbours from
// first[i], weighted by weights[i * count + k]. Every target pixel gets the same count (unused
// places weigh 0), which keeps the inner loops simple and fast.
struct Taps {
  std::size_t count = 0;
  std::vector<std::uint32_t> first;
  std::vector<float> weights;
};

// Triangle (linear) filter along one axis: target pixel i is centred on (i + 0.5) * r in
// the source, with r = source / target; its support reaches t = max(1, r) on each side,
// so a reduction averages every source pixel it covers.
Taps triangle_taps(std::uint32_t source, std::uint32_t target) {
  const double ratio = static_cast<double>(source) / target;
  const double support = std::max(1.0, ratio);
  std::vector<std::int64_t> firsts(target);
  std::vector<std::vector<double>> all(target);
  std::size_t widest = 1;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * ratio;
    auto first = static_cast<std::int64_t>(std::floor(centre - support));
    auto end = static_cast<std::int64_t>(std::ceil(centre + support));
    first = std::clamp<std::int64_t>(first, 0, std::int64_t{source} - 1);
    end = std::clamp<std::int64_t>(end, first + 1, source);
    double sum = 0;
    std::vector<double>& weights = all[i];
    for (std::int64_t j = first; j < end; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs(static_cast<double>(j) + 0.5 - centre) / support);
      weights.push_back(w);
      sum += w;
    }
    if (sum <= 0) {  // every pixel at the very edge of the support: take the nearest
      std::fill(weights.begin(), weights.end(), 0.0);
      const auto nearest = std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), first, end - 1);
      weights[static_cast<std::size_t>(nearest - first)] = 1.0;
      sum = 1.0;
    }
    for (double& w : weights) w /= sum;
    firsts[i] = first;
    widest = std::max(widest, weights.size());
  }
  Taps taps;
  taps.count = widest;
  taps.first.resize(target);
  taps.weights.assign(std::size_t{target} * widest, 0.0f);
  for (std::uint32_t i = 0; i < target; ++i) {
    // Near the far edge the window slides back so that it stays inside the picture.
    const std::int64_t first = std::min<std::int64_t>(firsts[i], std::int64_t{source} - static_cast<std::int64_t>(widest));
    const auto offset = static_cast<std::size_t>(firsts[i] - first);
    taps.first[i] = static_cast<std::uint32_t>(first);
    for (std::size_t k = 0; k < all[i].size(); ++k)
      taps.weights[std::size_t{i} * widest + offset + k] = static_cast<float>(all[i][k]);
  }
  return taps;
}

// Nearest integer (halves up; the sums are never negative), clamped to 0..255. Truncating
// v + 0.5 spares a library call per channel.
std::uint8_t to_byte(float value) {
  const float v = std::min(std::max(value, 0.0f), 255.0f);  // branch-free (maxss, minss)
  return static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
}

// Screenshots left behind by a run that ended before its requests read them; none of them
// can still be in use after an hour.
void sweep_old_captures(const std::filesystem::path& folder) {
  std::error_code error;
  const auto limit = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = util::path_to_utf8(it->path().filename());
    if (name.rfind(kShotPrefix, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) continue;
    std::error_code ignored;
    if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
    const auto written = it->last_write_time(ignored);
    if (!ignored && written < limit) std::filesystem::remove(it->path(), ignored);
  }
}

Capture describe(const Monitor& monitor, std::string path, std::uint32_t width, std::uint32_t height) {
  Capture capture;
  capture.path = std::move(path);
  capture.monitor.x = monitor.left;
  capture.monitor.y = monitor.top;
  capture.monitor.w = monitor.desk_width();
  capture.monitor.h = monitor.desk_height();
  capture.width = width;
  capture.height = height;
  return capture;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  const std::uint32_t larger = std::max(width, height);
  if (larger <= longest || larger == 0) return {width, height};
  const double s = static_cast<double>(longest) / larger;
  const auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v * s)));
  };
  return {side(width), side(height)};
}

util::Result<RgbImage> bgrx_to_rgb(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bgrx) {
  const std::size_t pixels = std::size_t{width} * height;
  if (bgrx.size() < pixels * 4) return util::fail(i18n::pick("capture illisible", "unreadable screenshot"));
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(pixels * 3);
  const std::uint8_t* in = bgrx.data();
  std::uint8_t* out = image.rgb.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
  return image;
}

namespace {

// One target row from the vertically filtered source row. Count is the taps' count when
// known at compile time, 0 otherwise.
template <std::size_t Count>
void horizontal_pass(const Taps& columns, const float* sums, std::uint8_t* out, std::uint32_t width) {
  const std::size_t count = Count != 0 ? Count : columns.count;
  const float* weights = columns.weights.data();
  for (std::uint32_t x = 0; x < width; ++x, weights += count) {
    float r = 0;
    float g = 0;
    float b = 0;
    const float* source = sums + std::size_t{columns.first[x]} * 3;
    for (std::size_t k = 0; k < count; ++k, source += 3) {
      r += weights[k] * source[0];
      g += weights[k] * source[1];
      b += weights[k] * source[2];
    }
    out[x * 3 + 0] = to_byte(r);
    out[x * 3 + 1] = to_byte(g);
    out[x * 3 + 2] = to_byte(b);
  }
}

}  // namespace

RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  if ((width == image.width && height == image.height) || image.width == 0 || image.height == 0 || width == 0 ||
      height == 0)
    return image;
  const Taps rows = triangle_taps(image.height, height);
  const Taps columns = triangle_taps(image.width, width);
  RgbImage result;
  result.width = width;
  result.height = height;
  result.rgb.resize(std::size_t{width} * height * 3);
  const std::size_t source_stride = std::size_t{image.width} * 3;
  std::vector<float> line(source_stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Vertical pass for one target row, kept in floating point...
    float* const sums = line.data();
    bool started = false;
    for (std::size_t k = 0; k < rows.count; ++k) {
      const float w = rows.weights[y * rows.count + k];
      if (w == 0.0f) continue;
      const std::uint8_t* const source = image.rgb.data() + (rows.first[y] + k) * source_stride;
      if (!started) {
        for (std::size_t i = 0; i < source_stride; ++i) sums[i] = w * static_cast<float>(source[i]);
        started = true;
      } else {
        for (std::size_t i = 0; i < source_stride; ++i) sums[i] += w * static_cast<float>(source[i]);
      }
    }
    if (!started) std::fill(line.begin(), line.end(), 0.0f);
    // ...then the horizontal pass over it, rounded and clamped at the end.
    std::uint8_t* out = result.rgb.data() + std::size_t{y} * width * 3;
    switch (columns.count) {  // the usual reductions, with loops the compiler can unroll
      case 2: horizontal_pass<2>(columns, sums, out, width); break;
      case 3: horizontal_pass<3>(columns, sums, out, width); break;
      case 4: horizontal_pass<4>(columns, sums, out, width); break;
      case 5: horizontal_pass<5>(columns, sums, out, width); break;
      default: horizontal_pass<0>(columns, sums, out, width); break;
    }
  }
  return result;
}

util::Result<Capture> capture_monitor(const Monitor& monitor) {
  if (monitor.width <= 0 || monitor.height <= 0) return util::fail(i18n::pick("écran introuvable", "screen not found"));
  const platform::ScreenCopyTexts texts{
      i18n::pick("capture impossible (pas d'accès à l'écran)", "couldn't capture the screen (no access to it)"),
      i18n::pick("capture impossible : {}", "couldn't capture the screen: {}"),
      i18n::pick("capture incomplète", "incomplete screenshot")};
  auto pixels = platform::copy_screen({monitor.left, monitor.top, monitor.width, monitor.height}, texts);
  if (!pixels) return util::fail(pixels.error());
  auto rgb = bgrx_to_rgb(pixels->width, pixels->height, pixels->bgrx);
  if (!rgb) return util::fail(rgb.error());
  pixels->bgrx = {};  // the full-size copy is not needed any more
  const auto [width, height] = fitted_size(rgb->width, rgb->height);
  RgbImage fitted = width == rgb->width && height == rgb->height ? std::move(*rgb)
                                                                  : resize_triangle(*rgb, width, height);
  auto jpeg = util::encode_jpeg(fitted.rgb.data(), fitted.width, fitted.height, kJpegQuality);
  if (!jpeg) return util::fail(jpeg.error());
  // Each capture gets a file of its own, so that two overlapping ones (a question and the
  // guide watcher, a typed and a spoken question) never share or overwrite a picture.
  // The bubble shows this error: the folder's path and the system's reason are for the
  // log, the user is told the picture could not be saved.
  const auto not_saved = [](const std::string& detail) {
    log::warn("capture : image non enregistrée : " + detail);
    return util::fail(i18n::pick("je n'ai pas pu enregistrer l'image", "I couldn't save the picture"));
  };
  auto folder = platform::private_picture_folder();
  if (!folder) return not_saved(folder.error());
  sweep_old_captures(*folder);
  auto file = platform::write_private_file(*folder, kShotPrefix, ".jpg", *jpeg);
  if (!file) return not_saved(file.error());
  return describe(monitor, util::path_to_utf8(*file), fitted.width, fitted.height);
}

util::Result<Capture> capture_screen_at(std::int32_t x, std::int32_t y) {
  return capture_monitor(monitor_for_point(x, y));
}

util::Result<Capture> capture_screen() {
  const DeskPoint overlay = overlay_position();
  return capture_screen_at(static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{overlay.x} + kOverlayCentreX,
                                                                              INT32_MIN, INT32_MAX)),
                           static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{overlay.y} + kOverlayCentreY,
                                                                              INT32_MIN, INT32_MAX)));
}

util::Result<Capture> capture_pointer_monitor() {
  if (const auto pointer = platform::cursor_position()) return capture_monitor(monitor_at_physical(pointer->x, pointer->y));
  return capture_screen();
}

void discard_capture(const Capture& capture) {
  std::error_code ignored;
  std::filesystem::remove(util::path_from_utf8(capture.path), ignored);
}

std::string program_stem(std::string_view file_name) {
  if (file_name == "." || file_name == "..") return {};
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

ForegroundInfo foreground_window_info() {
  const auto handle = platform::foreground_window();
  const auto window = handle ? platform::window_details(*handle) : std::nullopt;
  if (!window) return {};
  return {window->title, program_stem(window->program_file)};
}

DeskRect frame_to_desk(const Monitor& monitor, std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom) {
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  const double dl = static_cast<double>(left) - monitor.left;
  const double dt = static_cast<double>(top) - monitor.top;
  return {round_saturate(monitor.left + std::round(dl / scale)), round_saturate(monitor.top + std::round(dt / scale)),
          round_saturate((static_cast<double>(right) - left) / scale),
          round_saturate((static_cast<double>(bottom) - top) / scale)};
}

DeskRect foreground_frame() {
  const auto handle = platform::foreground_window();
  const auto window = handle ? platform::window_details(*handle) : std::nullopt;
  if (!window || !window->frame) return {};
  const auto& f = *window->frame;
  const std::int64_t right64 = std::int64_t{f.x} + f.width;
  const std::int64_t bottom64 = std::int64_t{f.y} + f.height;
  const auto right = static_cast<std::int32_t>(std::clamp<std::int64_t>(right64, INT32_MIN, INT32_MAX));
  const auto bottom = static_cast<std::int32_t>(std::clamp<std::int64_t>(bottom64, INT32_MIN, INT32_MAX));
  // The monitor under the frame's centre (integer halves toward zero).
  const auto cx = static_cast<std::int32_t>((std::int64_t{f.x} + right) / 2);
  const auto cy = static_cast<std::int32_t>((std::int64_t{f.y} + bottom) / 2);
  return frame_to_desk(monitor_at_physical(cx, cy), f.x, f.y, right, bottom);
}

}  // namespace velorin::desk::win
