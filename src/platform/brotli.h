#pragma once
// Decompression of the built-in pages.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Decodes a Brotli stream whose plain size is known; nothing when it is malformed
// or when this build has no decoder.
std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* data, std::size_t size,
                                                       std::size_t plain_size);

}  // namespace platform
