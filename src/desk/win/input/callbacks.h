#pragma once
// The desktop callbacks the executor is handed: typing, key combinations and clicks at a
// point of the screenshot that went with the question.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velorin::desk::win::input {

// Where a screenshot came from: its monitor's origin (desk coordinates, also the physical
// origin) and size in desk units, and the image's size in pixels.
struct CaptureFrame {
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::int32_t monitor_width = 0;
  std::int32_t monitor_height = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
};

// A rectangle in physical pixels, right and bottom excluded.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The program's own visible button bar and prompt, in physical pixels, asked at the
// moment of the click (a hidden window is left out).
using OwnWindows = std::function<std::vector<ScreenRect>()>;

// An image point mapped to the desk: origin + point × monitor size / image size, rounded.
std::pair<std::int32_t, std::int32_t> image_to_desk(const CaptureFrame& frame, double x, double y);

// The rectangle outlined before a click, in desk units: 60 by 36 around the desk point.
ScreenRect click_outline(const CaptureFrame& frame, double x, double y);

// Clicks the image point: the desk point is turned into physical pixels on its monitor;
// points on the program's own windows are refused. Errors inside "clic impossible : {}".
util::Status click_at(const std::optional<CaptureFrame>& capture, double x, double y, const OwnWindows& own_windows);

// Presses a combination as an answer wrote it. Errors inside "touches impossibles : {}".
util::Status press_keys(std::string_view combo);

// Types the text into the focused window. Errors inside "saisie impossible : {}".
util::Status type_text(std::string_view text);

// Refuses keys when the focused program, read now, is a terminal or a shell: what it
// would receive could run a command, whoever opened it.
util::Status check_focus_for_keys();

}  // namespace velorin::desk::win::input
