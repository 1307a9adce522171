#pragma once
// Reading what is on the screen: the pixels of a rectangle, the window in front,
// and a private place for the pictures taken of it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

// A rectangle in physical pixels of the whole desktop.
struct ScreenArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Pixels in reading order (top row first), four bytes each: blue, green, red, unused.
struct ScreenPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgrx;
};

// Copies the rectangle of the screen as it is shown (layered windows included). A failure
// says what happened, the words for the user are the caller's: kind refused when the screen
// cannot be reached at all, malformed when the copy came back smaller than asked, otherwise
// the failed call with its code and a French log line.
util::Result<ScreenPixels> copy_screen(const ScreenArea& area);

// Pixels where they lie, for the length of the call they are handed to: rows `stride` bytes
// apart, four bytes a pixel (blue, green, red, unused).
struct ScreenView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  const std::uint8_t* bgrx = nullptr;
};

// Copies the rectangle as copy_screen does and hands the pixels to `use` without a copy of
// the program's own where the system allows it (the shared memory of the copy). `use` must
// not call back into this file.
util::Result<void> read_screen(const ScreenArea& area, const std::function<void(const ScreenView&)>& use);

// Hands back at once the memory that holds the last copy's pixels, as a quiet while does by
// itself (what makes the next copy cheaper is kept).
void forget_screen_pixels();

// Lets go of everything copy_screen and read_screen keep between copies: the next copy
// starts afresh.
void release_screen_copies();

// Starts following what the system says about the screen: which windows are shown where, and
// which places are painted again after a window leaves them. Called at start, so that the
// leaving of the program's own windows is known however early it comes; later calls do nothing.
void watch_screen();

// Where the program's own windows may still show on the screen after they were hidden.
struct ScreenLeftovers {
  // Places they covered that nothing has painted since (or where one is still shown).
  std::vector<ScreenArea> areas;
  // Whether one of them was still shown at the end of the wait.
  bool still_shown = false;
};

// Waits until none of the windows (native handles) is shown on the screen any more, as the
// system tells it (their unmapping), and every place they covered has been painted again by
// what lies under it (the system's reports of the screen's repaints), up to the limit; asks
// the windows under those places to paint themselves again when the repaint is slow to come.
// `known` are the windows' last places as the program knows them, used when nothing was
// heard of them. Returns what is still missing at the end (nothing: the screen is clean).
ScreenLeftovers await_windows_gone(const std::vector<std::uintptr_t>& windows, const std::vector<ScreenArea>& known,
                                   std::chrono::milliseconds limit);

// What the user sees of a window.
struct WindowDetails {
  // Its title; at most 511 UTF-16 units, empty when it cannot be read.
  std::string title;
  // The file name of the program that owns it, lower-cased; empty when it cannot be read.
  std::string program_file;
  // Its visible frame (decorations included) in physical pixels; nothing when it cannot be read.
  std::optional<ScreenArea> frame;
};

// The details of a window given by its native handle (platform::foreground_window gives
// the one in front); nothing when the window is gone.
std::optional<WindowDetails> window_details(std::uintptr_t window);

// A folder that only the current user can enter, made when missing; the system's error text
// when no such folder can be had.
util::Result<std::filesystem::path> private_picture_folder();

// Writes the bytes to a new file of the folder named prefix + a fresh part + suffix, readable
// by the user alone; never follows a link nor replaces an existing file. Returns its path, or
// the system's error text (a partly written file is removed).
util::Result<std::filesystem::path> write_private_file(const std::filesystem::path& folder, std::string_view prefix,
                                                       std::string_view suffix, std::string_view bytes);

}  // namespace platform
