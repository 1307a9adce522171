#pragma once
// The desk command loop: the one place that moves the overlay on request and shows
// or hides the button bar and the outline.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "desk/win/monitors.h"
#include "desk/win/windows.h"
#include "util/result.h"

namespace velorin {

namespace desk_command {
struct Place {
  std::int32_t x = 0, y = 0;
};
struct BarContent {
  std::string confirm;  // empty: feedback buttons; else "Yes" label, optionally TAB and "Always" label
  desk::win::DeskPoint at;
  std::string text;
};
struct Bar {
  std::optional<BarContent> content;  // none: hide the bar and the outline
};
struct Prompt {
  std::string hint, mode;
};
struct Highlight {
  bool show = false;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};
struct BubbleArea {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};
struct PendingPrompt {
  std::string hint, mode;
};
}  // namespace desk_command

using DeskCommand = std::variant<desk_command::Place, desk_command::Bar, desk_command::Prompt,
                                 desk_command::Highlight, desk_command::BubbleArea, desk_command::PendingPrompt>;

namespace desk::win {

// Sends a command to the loop; never blocks.
void send_command(DeskCommand command);

// Body of the desk_command_loop thread: applies the commands one by one, forever; a
// command that fails is logged and the loop goes on with the next one.
[[noreturn]] void command_loop();

// Applies one command as the loop does.
util::Status apply_command(const DeskCommand& command);

// Hides the button bar and the outline; a pending automatic hiding of the outline then
// does nothing.
void hide_bar_and_outline();

// The at of the last bar shown; (0, 0) before.
DeskPoint bar_anchor();

struct DeskRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const DeskRect&) const = default;
};
// The bubble's rectangle relative to the overlay's top-left; zeros when the mouse may not scroll it.
DeskRect bubble_area();

struct PendingPromptText {
  std::string hint, mode;
};
PendingPromptText pending_prompt();

// Counts showings and hidings of the outline, so that an older timer never hides a newer one.
std::uint64_t highlight_generation();

// How long an outline stays before it hides itself.
inline constexpr std::chrono::milliseconds kOutlineLifetime{6600};

// The centre of a desk rectangle, each half cut toward zero, kept within 32 bits: the
// rectangle comes from the model and may be anything.
DeskPoint outline_centre(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

// The part of a desk rectangle that lies on the monitor (empty when it lies beside it).
DeskRect clamp_to_monitor(const Monitor& monitor, DeskRect rect);

// The outline window's physical size and position for a rectangle in desk coordinates
// (grown by 6 units on every side), with the scale of the monitor at its centre.
struct PhysicalRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};
PhysicalRect outline_geometry(const Monitor& monitor, std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h);

}  // namespace desk::win
}  // namespace velorin
