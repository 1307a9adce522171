#include "lib/assets.h"

#include <algorithm>

#include "util/brotli.h"

namespace velorin::lib {

namespace {

// The generator emits the table sorted, but the lookup keeps its own index so that it never
// depends on how the table was written. Built once, on first use; read-only afterwards.
const std::vector<const EmbeddedAsset*>& sorted_index() {
  static const std::vector<const EmbeddedAsset*> index = [] {
    std::vector<const EmbeddedAsset*> all;
    for (const EmbeddedAsset& asset : embedded_assets()) all.push_back(&asset);
    std::sort(all.begin(), all.end(),
              [](const EmbeddedAsset* a, const EmbeddedAsset* b) { return a->path < b->path; });
    return all;
  }();
  return index;
}

}  // namespace

const EmbeddedAsset* find_asset(std::string_view path) {
  const auto& index = sorted_index();
  const auto it = std::lower_bound(index.begin(), index.end(), path,
                                   [](const EmbeddedAsset* a, std::string_view p) { return a->path < p; });
  if (it == index.end() || (*it)->path != path) return nullptr;
  return *it;
}

std::optional<std::vector<std::uint8_t>> load_asset(std::string_view path) {
  const EmbeddedAsset* asset = find_asset(path);
  if (asset == nullptr) return std::nullopt;
  auto plain = util::brotli_decode(asset->data, asset->size, asset->plain_size);
  if (!plain || plain->size() != asset->plain_size) return std::nullopt;
  return plain;
}

}  // namespace velorin::lib
