#include "util/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace util {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back to the encoding call with the message kept.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  (*info->err->format_message)(info, trap->message);
  std::longjmp(trap->back, 1);
}

void on_message(j_common_ptr, int) {}  // warnings are not printed

// Kept apart from C++ objects: nothing with a destructor lives across the jump. Each row
// comes from `row` (called before libjpeg sees it, never from inside libjpeg) into `buffer`.
bool encode(const JpegRowSource& row, std::uint8_t* buffer, std::uint32_t width, std::uint32_t height, int quality,
            ErrorTrap& trap, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = on_error;
  trap.manager.emit_message = on_message;
  if (setjmp(trap.back) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);  // baseline: every table value within 1..255
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  info.optimize_coding = FALSE;  // the standard Huffman tables
  info.write_JFIF_header = TRUE;
  info.density_unit = 0;
  info.X_density = 1;
  info.Y_density = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    row(info.next_scanline, buffer);
    JSAMPROW line = buffer;
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Result<std::string> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, int quality, const JpegRowSource& row) {
  ErrorTrap trap{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> buffer(std::size_t{width} * 3);
  const bool done = encode(row, buffer.data(), width, height, quality, trap, &out, &size);
  std::string bytes;
  if (done && out != nullptr) bytes.assign(reinterpret_cast<const char*>(out), size);
  std::free(out);
  if (!done) return fail(trap.message);
  return bytes;
}

Result<std::string> encode_jpeg(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality) {
  const std::size_t stride = std::size_t{width} * 3;
  return encode_jpeg_rows(width, height, quality, [rgb, stride](std::uint32_t y, std::uint8_t* out) {
    std::memcpy(out, rgb + stride * y, stride);
  });
}

}  // namespace util
