#pragma once
// What every screenshot file must look like, on both systems: a baseline JFIF JPEG with
// density 1:1 and no unit, the standard quantisation tables at quality 80 (40 %), the
// standard Huffman tables and no chroma subsampling.
#include <cstdint>
#include <string>

namespace velorin::test {

// Reads the file's markers up to the picture data and checks each against those values
// (GoogleTest expectations).
void expect_screenshot_jpeg(const std::string& jpeg, std::uint32_t width, std::uint32_t height);

}  // namespace velorin::test
