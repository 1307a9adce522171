/*
 * The scaler works one axis at a time: float_taps turns a source and a target length into a table
 * of positions and weights, and float_resize asks for one table for rows and one for columns. Each
 * output row is first blended from whole source rows into a line of floats, which is then blended
 * across and rounded to bytes. old_base64 is independent of the scaler, and no function keeps
 * state between calls.
 */
#pragma once
// The screenshot's steps as the program took them before, kept for the benchmarks: the
// floating-point scaler (the picture the present one must match within a grey level, and the
// "before" figure) and the base64 written a character at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desk/win/capture.h"

namespace velorin::bench {

// Each target pixel gets the same number of weights, so pixel i's weights start at i * count and
// apply to the source positions from first[i] on.
struct FloatTaps {
  std::size_t count = 0;
  std::vector<std::uint32_t> first;
  std::vector<float> weights;
};

// A triangle filter, widened by the ratio when shrinking so that no source pixel is skipped. For
// 1920 to 1280 the ratio and support are 1.5: pixel 0 has its centre at 0.75, covers sources 0 to
// 2, and its raw weights 0.833, 0.5 and 0 become 0.625, 0.375 and 0. Needs a source of at least 1,
// or the clamps have no valid range.
inline FloatTaps float_taps(std::uint32_t source, std::uint32_t target) {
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
    for (std::int64_t j = first; j < end; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs(static_cast<double>(j) + 0.5 - centre) / support);
      all[i].push_back(w);
      sum += w;
    }
    // With no weight to divide by, the source pixel under the centre takes it all.
    if (sum <= 0) {
      std::fill(all[i].begin(), all[i].end(), 0.0);
      all[i][static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), first, end - 1) - first)] = 1.0;
      sum = 1.0;
    }
    for (double& w : all[i]) w /= sum;
    firsts[i] = first;
    widest = std::max(widest, all[i].size());
  }
  FloatTaps taps;
  taps.count = widest;
  taps.first.resize(target);
  taps.weights.assign(std::size_t{target} * widest, 0.0f);
  for (std::uint32_t i = 0; i < target; ++i) {
    // Near the far edge the window moves left so that first + count stays within the source, and
    // the offset leaves zero weights in front. For 1920 to 1280, count is 4 and the last pixel
    // starts at 1917, so its window starts at 1916 with offset 1.
    const std::int64_t first = std::min<std::int64_t>(firsts[i], std::int64_t{source} - static_cast<std::int64_t>(widest));
    const auto offset = static_cast<std::size_t>(firsts[i] - first);
    taps.first[i] = static_cast<std::uint32_t>(first);
    for (std::size_t k = 0; k < all[i].size(); ++k)
      taps.weights[std::size_t{i} * widest + offset + k] = static_cast<float>(all[i][k]);
  }
  return taps;
}

inline desk::win::RgbImage float_resize(const desk::win::RgbImage& image, std::uint32_t width, std::uint32_t height) {
  const FloatTaps rows = float_taps(image.height, height);
  const FloatTaps columns = float_taps(image.width, width);
  desk::win::RgbImage result;
  result.width = width;
  result.height = height;
  result.rgb.resize(std::size_t{width} * height * 3);
  const std::size_t stride = std::size_t{image.width} * 3;
  std::vector<float> sums(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (std::size_t k = 0; k < rows.count; ++k) {
      const float w = rows.weights[y * rows.count + k];
      const std::uint8_t* source = image.rgb.data() + (rows.first[y] + k) * stride;
      for (std::size_t i = 0; i < stride; ++i) sums[i] += w * static_cast<float>(source[i]);
    }
    std::uint8_t* out = result.rgb.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        float v = 0;
        for (std::size_t k = 0; k < columns.count; ++k)
          v += columns.weights[x * columns.count + k] * sums[(columns.first[x] + k) * 3 + c];
        // Clamping comes before the rounding half is added, so 255 becomes 255.5 and truncates to
        // 255 instead of overflowing the byte.
        out[x * 3 + c] = static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(v, 0.0f), 255.0f) + 0.5f));
      }
    }
  }
  return result;
}

inline std::string old_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain: the missing ones count as zero bits and padding fills the group to
  // four characters, so "M" gives "TQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace velorin::bench
