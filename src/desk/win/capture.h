#pragma once
// Screenshots of one monitor for the brain, and what the window in front is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk/win/desk_command.h"
#include "desk/win/monitors.h"
#include "platform/screen.h"
#include "util/result.h"

namespace velorin::desk::win {

// One screenshot. The file belongs to the caller: it holds this capture's picture alone
// until discard_capture removes it.
struct Capture {
  std::string path;  // the JPEG file
  struct {
    std::int32_t x = 0;  // the monitor's top-left corner in physical pixels (its desk origin)
    std::int32_t y = 0;
    std::int32_t w = 0;  // its size in desk units
    std::int32_t h = 0;
  } monitor;
  std::uint32_t width = 0;  // the JPEG image's size in pixels
  std::uint32_t height = 0;
};

// Screenshots are at most this many pixels on their longer side.
inline constexpr std::uint32_t kLongestSide = 1280;
inline constexpr int kJpegQuality = 80;

// 8-bit RGB pixels, rows top first.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The picture's size once fitted: unchanged when its longer side is at most `longest`, else
// scaled by longest / longer side, each side rounded (halves away from zero).
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t longest = kLongestSide);

// Blue, green, red, unused (four bytes a pixel) to RGB; the error "capture illisible" /
// "unreadable screenshot" when the bytes are fewer than the size says.
util::Result<RgbImage> bgrx_to_rgb(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bgrx);

// Resamples to the size with a triangle filter, vertical pass first; the same picture
// when the size does not change.
RgbImage resize_triangle(const RgbImage& image, std::uint32_t width, std::uint32_t height);

// A blue, green, red, unused picture (as copy_screen gives it) fitted to `longest` as RGB, the
// same picture as bgrx_to_rgb then resize_triangle would give within a grey level; the error of
// bgrx_to_rgb when the bytes are fewer than the size says.
util::Result<RgbImage> fit_bgrx(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bgrx,
                                std::uint32_t longest = kLongestSide);

// The same from pixels where they lie, rows `stride` bytes apart (at least width * 4).
RgbImage fit_bgrx_rows(std::uint32_t width, std::uint32_t height, std::size_t stride, const std::uint8_t* bgrx,
                       std::uint32_t longest = kLongestSide);

// The colour of a masked place in a screenshot (red, green, blue).
inline constexpr std::uint8_t kMaskGrey = 128;

// Places of the screen (physical pixels) a picture must not show: a flat grey covers them,
// with the picture's pixels that the scaling blends them into.
using MaskedAreas = std::vector<platform::ScreenArea>;

// The places in the picture's own pixels (x, y, width, height) that cover the masked places of
// the monitor, once the picture of width x height pixels is fitted to `fitted_width` x
// `fitted_height`; places outside the monitor give nothing.
std::vector<platform::ScreenArea> masked_in_picture(const MaskedAreas& masked, std::int32_t left, std::int32_t top,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t fitted_width, std::uint32_t fitted_height);

// Copies the monitor, fits it to kLongestSide and writes it as a JPEG file of the user's
// own, the masked places covered. Errors are in the user's language; file and encoder errors
// are the system's text.
util::Result<Capture> capture_monitor(const Monitor& monitor, const MaskedAreas& masked = {});

// The bubble's words for a failed copy of the screen (platform::copy_screen's facts), in
// the user's language.
std::string screen_copy_failure_text(const util::Error& failure);

// The monitor that holds the desk point (or the nearest one), captured.
util::Result<Capture> capture_screen_at(std::int32_t x, std::int32_t y, const MaskedAreas& masked = {});

// The monitor under the ghost's centre, captured.
util::Result<Capture> capture_screen(const MaskedAreas& masked = {});

// The monitor under the mouse pointer, captured (the ghost's monitor when the pointer
// cannot be read).
util::Result<Capture> capture_pointer_monitor();

// Removes the capture's file once its request has read it; a failure is ignored.
void discard_capture(const Capture& capture);

// The window in front: its title and its program's name (the executable's file name
// without its last extension, lower-cased), each empty when it cannot be read, and its
// frame in physical pixels, when it can. One reading of the system's windows gives all
// three: each reading costs round trips to a display that may be busy drawing.
struct ForegroundInfo {
  std::string title;
  std::string program;
  std::optional<platform::ScreenArea> frame;
};
ForegroundInfo foreground_window_info();

// A file name's stem: the part before the last "."; a name whose only "." leads it, or
// without any, is its own stem; "." and ".." give nothing.
std::string program_stem(std::string_view file_name);

// The foreground window's frame in desk coordinates, measured on the monitor under its
// centre; all zero when there is no window in front or its frame cannot be read.
DeskRect foreground_frame();

// A physical rectangle (left, top, right, bottom) in desk coordinates of the monitor.
DeskRect frame_to_desk(const Monitor& monitor, std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom);

}  // namespace velorin::desk::win
