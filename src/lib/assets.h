#pragma once
// The built-in pages: every file of the web build, stored Brotli-compressed in a read-only
// table inside the executable and found by its exact path ("/index.html", "/assets/...").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velorin::lib {

struct EmbeddedAsset {
  std::string_view path;     // absolute in the page origin, e.g. "/ui.html"
  std::string_view mime;     // content type served with it
  const std::uint8_t* data;  // Brotli stream
  std::size_t size;          // bytes of the Brotli stream
  std::size_t plain_size;    // bytes once decoded
};

// The whole table, sorted by path. Defined in the source that the build generates from the
// pages folder (cmake/embed_assets.cmake).
std::span<const EmbeddedAsset> embedded_assets();

// The entry whose path is exactly `path` (case and every character count), or null.
const EmbeddedAsset* find_asset(std::string_view path);

// The decoded bytes of the asset at `path`, the same on every system: nothing when there
// is no such asset or when the stream does not decode to its recorded size.
std::optional<std::vector<std::uint8_t>> load_asset(std::string_view path);

}  // namespace velorin::lib
