#include "desk/win/capture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "desk/win/windows.h"
#include "i18n/i18n.h"
#include "platform/desktop.h"
#include "platform/monitors.h"
#include "platform/screen.h"
#include "util/jpeg.h"
#include "util/utf.h"

namespace velorin::desk::win {
namespace {

// The source pixels that make one target pixel along one axis, and their weights.
struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Triangle (linear) filter along one axis: target pixel i is centred on (i + 0.5) * r in
// the source, with r = source / target; its support reaches t = max(1, r) on each side,
// so a reduction averages every source pixel it covers.
std::vector<Tap> triangle_taps(std::uint32_t source, std::uint32_t target) {
  std::vector<Tap> taps(target);
  const double ratio = static_cast<double>(source) / target;
  const double support = std::max(1.0, ratio);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * ratio;
    auto first = static_cast<std::int64_t>(std::floor(centre - support));
    auto end = static_cast<std::int64_t>(std::ceil(centre + support));
    first = std::clamp<std::int64_t>(first, 0, source - 1);
    end = std::clamp<std::int64_t>(end, first + 1, source);
    Tap& tap = taps[i];
    tap.first = static_cast<std::uint32_t>(first);
    double sum = 0;
    std::vector<double> weights;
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
    for (const double w : weights) tap.weights.push_back(static_cast<float>(w / sum));
  }
  return taps;
}

std::uint8_t to_byte(float value) {
  const float rounded = std::floor(value + 0.5f);
  return static_cast<std::uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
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

RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  if ((width == image.width && height == image.height) || image.width == 0 || image.height == 0 || width == 0 ||
      height == 0)
    return image;
  const auto rows = triangle_taps(image.height, height);
  const auto columns = triangle_taps(image.width, width);
  RgbImage result;
  result.width = width;
  result.height = height;
  result.rgb.resize(std::size_t{width} * height * 3);
  const std::size_t source_stride = std::size_t{image.width} * 3;
  std::vector<float> line(source_stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Vertical pass for one target row, kept in floating point...
    std::fill(line.begin(), line.end(), 0.0f);
    const Tap& tap = rows[y];
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const float w = tap.weights[k];
      const std::uint8_t* source = image.rgb.data() + (tap.first + k) * source_stride;
      for (std::size_t i = 0; i < source_stride; ++i) line[i] += w * source[i];
    }
    // ...then the horizontal pass over it, rounded and clamped at the end.
    std::uint8_t* out = result.rgb.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Tap& column = columns[x];
      float r = 0;
      float g = 0;
      float b = 0;
      const float* source = line.data() + std::size_t{column.first} * 3;
      for (std::size_t k = 0; k < column.weights.size(); ++k, source += 3) {
        const float w = column.weights[k];
        r += w * source[0];
        g += w * source[1];
        b += w * source[2];
      }
      out[x * 3 + 0] = to_byte(r);
      out[x * 3 + 1] = to_byte(g);
      out[x * 3 + 2] = to_byte(b);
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
  const RgbImage fitted = resize_triangle(*rgb, width, height);
  auto jpeg = util::encode_jpeg(fitted.rgb.data(), fitted.width, fitted.height, kJpegQuality);
  if (!jpeg) return util::fail(jpeg.error());
  // Each capture gets a file of its own, so that two overlapping ones (a question and the
  // guide watcher, a typed and a spoken question) never share or overwrite a picture.
  auto folder = platform::private_picture_folder();
  if (!folder) return util::fail(folder.error());
  auto file = platform::write_private_file(*folder, "velorin-shot-", ".jpg", *jpeg);
  if (!file) return util::fail(file.error());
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
