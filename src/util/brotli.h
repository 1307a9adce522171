#pragma once
// Decompression of the built-in pages: Brotli streams, decoded with the same library
// release on both systems.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace util {

// Decodes one Brotli stream whose plain size is known; nothing when the stream is
// malformed, decodes to another size, or is followed by stray bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* data, std::size_t size,
                                                       std::size_t plain_size);

}  // namespace util
