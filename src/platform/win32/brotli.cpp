#include "platform/brotli.h"

namespace platform {

// The Windows build has no decoder yet: Debian packages Brotli for the host only, with no
// mingw-w64 build to link against. Callers treat this like an asset that cannot be read.
std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* /*data*/, std::size_t /*size*/,
                                                       std::size_t /*plain_size*/) {
  return std::nullopt;
}

}  // namespace platform
