#pragma once
// JPEG files as the brain receives them, written by libjpeg-turbo on both systems so that
// both send the very same bytes for the same picture.
#include <cstdint>
#include <functional>
#include <string>

#include "util/result.h"

namespace util {

// Encodes 8-bit RGB pixels (rows top first, no padding) as a baseline JFIF JPEG: the
// standard quantisation tables at the given quality (IJG scaling: 80 gives 40 %), the
// standard Huffman tables, Y, Cb and Cr all sampled 1 x 1, pixel density 1:1 without unit.
// The error is the encoder's own message.
Result<std::string> encode_jpeg(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality);

// The same JPEG from rows made one at a time: `row(y, out)` writes row y (width * 3 bytes of
// RGB) into `out`, for y from 0 up. No picture of the full size is kept.
using JpegRowSource = std::function<void(std::uint32_t y, std::uint8_t* out)>;
Result<std::string> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, int quality, const JpegRowSource& row);

}  // namespace util
