#include "platform/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace platform {

std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* data, std::size_t size,
                                                       std::size_t plain_size) {
  if (data == nullptr && size != 0) return std::nullopt;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // One call with an output buffer of exactly the recorded size: a stream that wants more
  // room, ends early or is followed by stray bytes is refused rather than truncated.
  std::vector<std::uint8_t> plain(plain_size);
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t available_out = plain.size();
  std::uint8_t* next_out = plain.data();
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) return std::nullopt;
  return plain;
}

}  // namespace platform
