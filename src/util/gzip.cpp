#include "util/gzip.h"

#include <zlib.h>

#include <limits>

namespace util {

std::optional<std::vector<std::uint8_t>> gunzip(const std::uint8_t* data, std::size_t size, std::size_t plain_size) {
  if ((data == nullptr && size != 0) || size > std::numeric_limits<uInt>::max() ||
      plain_size > std::numeric_limits<uInt>::max())
    return std::nullopt;
  z_stream stream{};
  // 16 + the largest window: a gzip wrapper (not zlib's own, not raw deflate).
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  // One extra byte of room: a stream that decodes to more than the recorded size is
  // caught instead of being cut short.
  std::vector<std::uint8_t> plain(plain_size + 1);
  stream.next_in = const_cast<Bytef*>(data);  // zlib's interface is not const-correct; it does not write
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = plain.data();
  stream.avail_out = static_cast<uInt>(plain.size());
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == plain_size;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  plain.resize(plain_size);
  return plain;
}

}  // namespace util
