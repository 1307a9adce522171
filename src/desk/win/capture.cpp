#include "desk/win/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <tuple>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "desk/win/windows.h"
#include "i18n/i18n.h"
#include "log.h"
#include "platform/desktop.h"
#include "platform/monitors.h"
#include "platform/screen.h"
#include "util/jpeg.h"
#include "util/text.h"
#include "util/utf.h"

namespace velorin::desk::win {
namespace {

constexpr const char* kShotPrefix = "velorin-shot-";

// Weights in fixed point: 1.0 is 1 << kWeightBits. Integer sums are much faster than floating
// point here and round within a grey level of it.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// The source pixels that make each target pixel along one axis: `count` neighbours from
// first[i], weighted by weights[i * count + k], which add up to kWeightOne. Every target
// pixel gets the same count (unused places weigh 0), which keeps the inner loops simple and
// fast.
struct Taps {
  std::size_t count = 0;
  std::vector<std::uint32_t> first;
  std::vector<std::int32_t> weights;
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
  taps.weights.assign(std::size_t{target} * widest, 0);
  for (std::uint32_t i = 0; i < target; ++i) {
    // Near the far edge the window slides back so that it stays inside the picture.
    const std::int64_t first = std::min<std::int64_t>(firsts[i], std::int64_t{source} - static_cast<std::int64_t>(widest));
    const auto offset = static_cast<std::size_t>(firsts[i] - first);
    taps.first[i] = static_cast<std::uint32_t>(first);
    std::int32_t* const weights = taps.weights.data() + std::size_t{i} * widest + offset;
    std::int32_t total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < all[i].size(); ++k) {
      weights[k] = static_cast<std::int32_t>(std::lround(all[i][k] * kWeightOne));
      total += weights[k];
      if (weights[k] > weights[largest]) largest = k;
    }
    // The rounding's remainder goes to the heaviest weight: a flat picture stays flat and no
    // sum can pass 255.
    weights[largest] += kWeightOne - total;
  }
  return taps;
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

// Pixels as the scaler reads them, rows `stride` bytes apart.
struct SourceRows {
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The vertical pass keeps 7 bits below the grey level (at most 255 << 7, which a 16-bit
// signed value holds, so that both passes can multiply pairs of 16-bit values into 32-bit
// sums); the horizontal pass takes away the rest. The vector and plain loops compute the
// same integers, so every build gives the same picture.
constexpr int kVerticalShift = kWeightBits - 7;
constexpr int kHorizontalShift = kWeightBits + 7;
constexpr std::int32_t kVerticalHalf = 1 << (kVerticalShift - 1);
constexpr std::int32_t kHorizontalHalf = 1 << (kHorizontalShift - 1);

// Vertical pass for one target row: `values` sums of `count` source rows.
void vertical_pass(const SourceRows& image, const Taps& rows, std::uint32_t y, std::size_t values, std::int16_t* line) {
  const std::int32_t* weights = rows.weights.data() + std::size_t{y} * rows.count;
  const std::uint8_t* first = image.pixels + std::size_t{rows.first[y]} * image.stride;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Two source rows at a time: their bytes interleaved as 16-bit values, multiplied by the
  // two weights and added in pairs (pmaddwd), eight values per step.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= values; i += 8) {
    __m128i low = _mm_set1_epi32(kVerticalHalf);
    __m128i high = low;
    for (std::size_t k = 0; k < rows.count; k += 2) {
      const bool pair = k + 1 < rows.count;
      const std::uint8_t* a = first + k * image.stride + i;
      const std::uint8_t* b = pair ? a + image.stride : a;
      const __m128i wa = _mm_set1_epi32(static_cast<std::int32_t>(
          (static_cast<std::uint32_t>(pair ? weights[k + 1] : 0) << 16) | static_cast<std::uint16_t>(weights[k])));
      const __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
      const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), wa));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), wa));
    }
    low = _mm_srai_epi32(low, kVerticalShift);
    high = _mm_srai_epi32(high, kVerticalShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < values; ++i) {
    std::int32_t sum = kVerticalHalf;
    for (std::size_t k = 0; k < rows.count; ++k) sum += weights[k] * first[k * image.stride + i];
    line[i] = static_cast<std::int16_t>(sum >> kVerticalShift);
  }
}

// One target row from the vertically filtered source row, whose pixels are `Channels`
// values with red, green and blue at the given places.
template <std::size_t Channels, std::size_t Red, std::size_t Green, std::size_t Blue>
void horizontal_pass(const Taps& columns, const std::int16_t* line, std::uint8_t* out, std::uint32_t width) {
  const std::size_t count = columns.count;
  const std::int32_t* weights = columns.weights.data();
  std::uint32_t x = 0;
#if defined(__SSE2__)
  if constexpr (Channels == 4) {
    // Four channels of two neighbours interleaved, times the two weights, added in pairs:
    // one pixel's four sums per step. The line has a spare pixel at its end for an odd count.
    for (; x < width; ++x, weights += count, out += 3) {
      __m128i sum = _mm_set1_epi32(kHorizontalHalf);
      const std::int16_t* source = line + std::size_t{columns.first[x]} * 4;
      for (std::size_t k = 0; k < count; k += 2, source += 8) {
        const std::int32_t second = k + 1 < count ? weights[k + 1] : 0;
        const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(second) << 16) |
                                                                   static_cast<std::uint16_t>(weights[k])));
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)), w));
      }
      alignas(16) std::int32_t channel[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(channel), _mm_srai_epi32(sum, kHorizontalShift));
      out[0] = static_cast<std::uint8_t>(channel[Red]);
      out[1] = static_cast<std::uint8_t>(channel[Green]);
      out[2] = static_cast<std::uint8_t>(channel[Blue]);
    }
    return;
  }
#endif
  for (; x < width; ++x, weights += count, out += 3) {
    // At most (255 << 7) * kWeightOne plus the half: within 31 bits.
    std::int32_t r = kHorizontalHalf;
    std::int32_t g = kHorizontalHalf;
    std::int32_t b = kHorizontalHalf;
    const std::int16_t* source = line + std::size_t{columns.first[x]} * Channels;
    for (std::size_t k = 0; k < count; ++k, source += Channels) {
      r += weights[k] * source[Red];
      g += weights[k] * source[Green];
      b += weights[k] * source[Blue];
    }
    out[0] = static_cast<std::uint8_t>(r >> kHorizontalShift);
    out[1] = static_cast<std::uint8_t>(g >> kHorizontalShift);
    out[2] = static_cast<std::uint8_t>(b >> kHorizontalShift);
  }
}

// Target rows one at a time, in order: the vertical pass into a line of the source's width,
// the horizontal pass from it.
template <std::size_t Channels, std::size_t Red, std::size_t Green, std::size_t Blue>
class RowFitter {
 public:
  RowFitter(const SourceRows& image, std::uint32_t width, std::uint32_t height)
      : image_(image),
        rows_(triangle_taps(image.height, height)),
        columns_(triangle_taps(image.width, width)),
        width_(width),
        // Two spare pixels, always zero: the vector loop reads a pair of neighbours at a time.
        line_(std::size_t{image.width} * Channels + 2 * Channels, 0) {}

  void operator()(std::uint32_t y, std::uint8_t* out) {
    vertical_pass(image_, rows_, y, std::size_t{image_.width} * Channels, line_.data());
    horizontal_pass<Channels, Red, Green, Blue>(columns_, line_.data(), out, width_);
  }

 private:
  SourceRows image_;
  Taps rows_;
  Taps columns_;
  std::uint32_t width_;
  std::vector<std::int16_t> line_;
};

template <std::size_t Channels, std::size_t Red, std::size_t Green, std::size_t Blue>
RgbImage resize_rows(const SourceRows& image, std::uint32_t width, std::uint32_t height) {
  RowFitter<Channels, Red, Green, Blue> fitter(image, width, height);
  RgbImage result;
  result.width = width;
  result.height = height;
  result.rgb.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) fitter(y, result.rgb.data() + std::size_t{y} * width * 3);
  return result;
}

// Covers the masked places of one row of the picture with the flat grey.
void mask_row(const std::vector<platform::ScreenArea>& masked, std::uint32_t y, std::uint8_t* row) {
  for (const auto& m : masked) {
    if (static_cast<std::int64_t>(y) < m.y || static_cast<std::int64_t>(y) >= std::int64_t{m.y} + m.height) continue;
    std::fill(row + std::size_t(m.x) * 3, row + (std::size_t(m.x) + std::size_t(m.width)) * 3, kMaskGrey);
  }
}

// The screenshot's JPEG straight from the copy, fitted row by row as the encoder takes the
// rows: neither a full-size nor a fitted picture is ever held.
util::Result<std::string> fitted_jpeg(const platform::ScreenView& view, std::uint32_t width, std::uint32_t height,
                                      const std::vector<platform::ScreenArea>& masked) {
  if (width == view.width && height == view.height) {
    return util::encode_jpeg_rows(width, height, kJpegQuality, [&view, &masked](std::uint32_t y, std::uint8_t* out) {
      const std::uint8_t* in = view.bgrx + y * view.stride;
      std::uint8_t* const row = out;
      for (std::uint32_t x = 0; x < view.width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      mask_row(masked, y, row);
    });
  }
  RowFitter<4, 2, 1, 0> fitter({view.bgrx, view.stride, view.width, view.height}, width, height);
  if (masked.empty()) return util::encode_jpeg_rows(width, height, kJpegQuality, std::ref(fitter));
  return util::encode_jpeg_rows(width, height, kJpegQuality, [&fitter, &masked](std::uint32_t y, std::uint8_t* out) {
    fitter(y, out);
    mask_row(masked, y, out);
  });
}

}  // namespace

RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  if ((width == image.width && height == image.height) || image.width == 0 || image.height == 0 || width == 0 ||
      height == 0)
    return image;
  return resize_rows<3, 0, 1, 2>({image.rgb.data(), std::size_t{image.width} * 3, image.width, image.height}, width,
                                 height);
}

RgbImage fit_bgrx_rows(std::uint32_t width, std::uint32_t height, std::size_t stride, const std::uint8_t* bgrx,
                       std::uint32_t longest) {
  const auto [fitted_width, fitted_height] = fitted_size(width, height, longest);
  if ((fitted_width == width && fitted_height == height) || width == 0 || height == 0) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(std::size_t{width} * height * 3);
    std::uint8_t* out = image.rgb.data();
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* in = bgrx + y * stride;
      for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
    return image;
  }
  // Straight from the copy's own bytes: no full-size RGB picture in between.
  return resize_rows<4, 2, 1, 0>({bgrx, stride, width, height}, fitted_width, fitted_height);
}

util::Result<RgbImage> fit_bgrx(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bgrx,
                                std::uint32_t longest) {
  if (bgrx.size() < std::size_t{width} * height * 4)
    return util::fail(i18n::pick("capture illisible", "unreadable screenshot"));
  return fit_bgrx_rows(width, height, std::size_t{width} * 4, bgrx.data(), longest);
}

std::vector<platform::ScreenArea> masked_in_picture(const MaskedAreas& masked, std::int32_t left, std::int32_t top,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t fitted_width, std::uint32_t fitted_height) {
  std::vector<platform::ScreenArea> out;
  if (width == 0 || height == 0 || fitted_width == 0 || fitted_height == 0) return out;
  const bool scaled = fitted_width != width || fitted_height != height;
  // A picture pixel blends the source pixels within its filter's reach (at most one picture
  // pixel on each side): those that touch a masked place are covered too.
  const std::int64_t reach = scaled ? 2 : 0;
  const auto along = [&](std::int64_t from, std::int64_t to, std::uint32_t source, std::uint32_t fitted) {
    const double r = static_cast<double>(source) / fitted;
    std::int64_t a = static_cast<std::int64_t>(std::floor(static_cast<double>(from) / r)) - reach;
    std::int64_t b = static_cast<std::int64_t>(std::ceil(static_cast<double>(to) / r)) + reach;
    return std::pair<std::int64_t, std::int64_t>{std::clamp<std::int64_t>(a, 0, fitted),
                                                 std::clamp<std::int64_t>(b, 0, fitted)};
  };
  for (const auto& m : masked) {
    if (m.width <= 0 || m.height <= 0) continue;
    const std::int64_t x1 = std::max<std::int64_t>(0, std::int64_t{m.x} - left);
    const std::int64_t y1 = std::max<std::int64_t>(0, std::int64_t{m.y} - top);
    const std::int64_t x2 = std::min<std::int64_t>(width, std::int64_t{m.x} + m.width - left);
    const std::int64_t y2 = std::min<std::int64_t>(height, std::int64_t{m.y} + m.height - top);
    if (x1 >= x2 || y1 >= y2) continue;
    const auto [px1, px2] = along(x1, x2, width, fitted_width);
    const auto [py1, py2] = along(y1, y2, height, fitted_height);
    if (px1 >= px2 || py1 >= py2) continue;
    out.push_back({static_cast<std::int32_t>(px1), static_cast<std::int32_t>(py1), static_cast<std::int32_t>(px2 - px1),
                   static_cast<std::int32_t>(py2 - py1)});
  }
  return out;
}

namespace {

std::string incomplete_text() { return i18n::pick("capture incomplète", "incomplete screenshot"); }

}  // namespace

std::string screen_copy_failure_text(const util::Error& failure) {
  switch (failure.kind) {
    case util::ErrorKind::refused:
      return i18n::pick("capture impossible (pas d'accès à l'écran)",
                        "couldn't capture the screen (no access to it)");
    case util::ErrorKind::malformed:
      return incomplete_text();
    default:
      return util::fill_in(i18n::pick("capture impossible : {}", "couldn't capture the screen: {}"), {failure.text});
  }
}

util::Result<Capture> capture_monitor(const Monitor& monitor, const MaskedAreas& masked) {
  if (monitor.width <= 0 || monitor.height <= 0) return util::fail(i18n::pick("écran introuvable", "screen not found"));
  // Fitted and encoded where the copy lies: no picture of the program's own at any size.
  util::Result<std::string> jpeg = util::fail(incomplete_text(), util::ErrorKind::malformed);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto read = platform::read_screen({monitor.left, monitor.top, monitor.width, monitor.height},
                                    [&](const platform::ScreenView& view) {
                                      std::tie(width, height) = fitted_size(view.width, view.height);
                                      jpeg = fitted_jpeg(view, width, height,
                                                         masked_in_picture(masked, monitor.left, monitor.top,
                                                                           view.width, view.height, width, height));
                                    });
  if (!read) {
    auto failure = std::move(read).failure();
    failure.text = screen_copy_failure_text(failure);
    return failure;
  }
  if (!jpeg) return std::move(jpeg).failure();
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
  return describe(monitor, util::path_to_utf8(*file), width, height);
}

util::Result<Capture> capture_screen_at(std::int32_t x, std::int32_t y, const MaskedAreas& masked) {
  return capture_monitor(monitor_for_point(x, y), masked);
}

util::Result<Capture> capture_screen(const MaskedAreas& masked) {
  const DeskPoint overlay = overlay_position();
  return capture_screen_at(static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{overlay.x} + kOverlayCentreX,
                                                                              INT32_MIN, INT32_MAX)),
                           static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{overlay.y} + kOverlayCentreY,
                                                                              INT32_MIN, INT32_MAX)),
                           masked);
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
  return {window->title, program_stem(window->program_file), window->frame};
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
  const auto frame = foreground_window_info().frame;
  if (!frame) return {};
  const auto& f = *frame;
  const auto right = round_saturate(static_cast<double>(f.x) + f.width);
  const auto bottom = round_saturate(static_cast<double>(f.y) + f.height);
  // The monitor under the frame's centre (integer halves toward zero).
  const auto cx = static_cast<std::int32_t>((std::int64_t{f.x} + right) / 2);
  const auto cy = static_cast<std::int32_t>((std::int64_t{f.y} + bottom) / 2);
  return frame_to_desk(monitor_at_physical(cx, cy), f.x, f.y, right, bottom);
}

}  // namespace velorin::desk::win
