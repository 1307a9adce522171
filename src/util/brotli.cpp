#include "util/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace util {

std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* data, std::size_t size,
                                                       std::size_t plain_size) {
  if (data == nullptr && size != 0) return std::nullopt;
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // One extra byte of room: a stream that decodes to more than the recorded size is
  // caught instead of being cut short.
  std::vector<std::uint8_t> plain(plain_size + 1);
  std::size_t in_left = size;
  const std::uint8_t* in = data;
  std::size_t out_left = plain.size();
  std::uint8_t* out = plain.data();
  std::size_t total = 0;
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &out, &total);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0 || total != plain_size) return std::nullopt;
  plain.resize(plain_size);
  return plain;
}

}  // namespace util
