/*
 * Carries out desk commands: placing the overlay, showing or hiding the bar and the outline,
 * opening a prompt, and storing the bubble's area and a pending prompt's text for later readers.
 * Senders queue a command with send_command; command_loop takes them one at a time, and
 * apply_command picks the apply overload for the command's type. State left by a command is copied
 * out under its own lock, so readers on other threads never see half a write. A shared counter
 * ties each outline to its own timer, and the geometry functions at the end turn a requested
 * rectangle into the outline's physical one.
 */
#include "desk/win/desk_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include <nlohmann/json.hpp>

#include "desk/win/monitors.h"
#include "desk/win/overlay_shape.h"
#include "desk/win/prompt.h"
#include "i18n/i18n.h"
#include "log.h"
#include "page_events/page_events.h"
#include "platform/app.h"
#include "util/channel.h"
#include "util/threads.h"

namespace velorin::desk::win {

namespace {

// Changed by each command that shows or hides the outline, so a timer can tell whether the outline
// it was started for is still the current one. The timer's own hide leaves it unchanged.
std::atomic<std::uint64_t> outline_generation{0};

util::Channel<DeskCommand>& commands() {
  static auto* channel = new util::Channel<DeskCommand>();  // lives as long as the process
  return *channel;
}

std::mutex anchor_lock;
DeskPoint anchor;
std::mutex area_lock;
DeskRect area;
std::mutex pending_lock;
PendingPromptText pending;

util::Status apply(const desk_command::Place& place) { return place_overlay(place.x, place.y); }

// Without content, the command takes the outline away along with the bar. When the bar's window is
// missing or its page is not reached, the error comes after the anchor was stored, so bar_anchor
// already gives the new place.
util::Status apply(const desk_command::Bar& bar) {
  if (!bar.content) {
    hide_bar_and_outline();
    return {};
  }
  hide_window("bar");
  remember_foreground();
  {
    // Stored before bar_show goes out, so whoever reacts to the event reads the new anchor; the
    // block frees the lock before the send.
    std::lock_guard<std::mutex> guard(anchor_lock);
    anchor = bar.content->at;
  }
  if (!window("bar")) return util::fail(i18n::pick("barre absente", "bar missing"));
  nlohmann::json payload = {{"confirm", bar.content->confirm}, {"text", bar.content->text}};
  if (!page_events::send(page_events::Id::bar_show, payload).ok())
    return util::fail("the bar page could not be reached");
  return {};
}

util::Status apply(const desk_command::Prompt& prompt) {
  open_prompt(prompt.hint, prompt.mode, false);
  return {};
}

util::Status apply(const desk_command::Highlight& highlight) {
  if (!highlight.show) {
    // Outdates the timer of an earlier outline, which then finds another number and does nothing.
    outline_generation.fetch_add(1);
    hide_window("highlight");
    return {};
  }
  const auto outline = window("highlight");
  if (!outline) return util::fail(i18n::pick("cadre absent", "outline missing"));
  // The centre of the rectangle as asked, before clamping, chooses the monitor: one that straddles
  // two screens goes to the monitor chosen for its middle and is cut there.
  const DeskPoint centre = outline_centre(highlight.x, highlight.y, highlight.w, highlight.h);
  const Monitor monitor = monitor_for_point(centre.x, centre.y);
  // The rectangle comes from the model: keep it on the monitor, so a wild answer
  // cannot make a huge or far-away window.
  const DeskRect kept = clamp_to_monitor(monitor, {highlight.x, highlight.y, highlight.w, highlight.h});
  const PhysicalRect rect = outline_geometry(monitor, kept.x, kept.y, kept.w, kept.h);
  // The window's size is in physical pixels, while the shape below is given in desk units.
  platform::app::set_size(outline->label, static_cast<std::int32_t>(rect.width), static_cast<std::int32_t>(rect.height));
  // Without a compositor only its border shows, never a black box over the control it marks.
  reshape_outline(static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{kept.w} + 12, INT32_MAX)),
                  static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{kept.h} + 12, INT32_MAX)));
  platform::app::set_position(outline->label, rect.x, rect.y);
  // Shown only once size, shape and position are set, so it does not appear at the previous
  // outline's place.
  show_topmost(*outline);
  page_events::emit(page_events::Id::highlight_show);
  // fetch_add gives the old value, hence the + 1. If the counter was 4, this outline is 5; a
  // second one shown before the timer ends makes it 6, and the first timer leaves that one alone.
  const std::uint64_t generation = outline_generation.fetch_add(1) + 1;
  util::after("highlight_timer", kOutlineLifetime, [generation] {
    if (outline_generation.load() == generation) hide_window("highlight");
  });
  return {};
}

util::Status apply(const desk_command::BubbleArea& bubble) {
  std::lock_guard<std::mutex> guard(area_lock);
  area = {bubble.x, bubble.y, bubble.w, bubble.h};
  return {};
}

util::Status apply(const desk_command::PendingPrompt& prompt) {
  std::lock_guard<std::mutex> guard(pending_lock);
  pending = {prompt.hint, prompt.mode};
  return {};
}

}  // namespace

// Only queues: a command that fails later is logged by command_loop, and the sender is not told.
void send_command(DeskCommand command) { commands().send(std::move(command)); }

// Runs in the calling thread. A new kind of command needs its own apply overload above.
util::Status apply_command(const DeskCommand& command) {
  return std::visit([](const auto& kind) { return apply(kind); }, command);
}

// Never returns. A second thread that calls it waits at the lock for good, so a single loop
// applies the queued commands.
void command_loop() {
  // Held for the loop's whole life, which is the process's: never destroyed under it.
  static auto* receiver = new std::mutex();
  std::lock_guard<std::mutex> guard(*receiver);
  for (;;) {
    const DeskCommand command = commands().receive();
    // One failed command (a page not reached, a window missing) must not stop the
    // loop: the senders keep sending, and the channel would only grow.
    if (const auto done = apply_command(command); !done) log::warn("commande du bureau en échec : " + done.error());
  }
}

void hide_bar_and_outline() {
  hide_window("bar");
  outline_generation.fetch_add(1);
  hide_window("highlight");
}

// Two equal readings mean that no command showed or hid the outline in between, though its timer
// may have hidden it.
std::uint64_t highlight_generation() { return outline_generation.load(); }

DeskPoint bar_anchor() {
  std::lock_guard<std::mutex> guard(anchor_lock);
  return anchor;
}

DeskRect bubble_area() {
  std::lock_guard<std::mutex> guard(area_lock);
  return area;
}

PendingPromptText pending_prompt() {
  std::lock_guard<std::mutex> guard(pending_lock);
  return pending;
}

DeskPoint outline_centre(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  // In 64 bits: INT_MAX plus half of INT_MAX would wrap to the far side of the desk.
  const auto half_way = [](std::int32_t start, std::int32_t length) {
    // The half is a whole-number division: start 100 and length 301 give 250. A sum out of range
    // stops at the 32-bit limit.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{start} + length / 2, INT32_MIN, INT32_MAX));
  };
  return {half_way(x, w), half_way(y, h)};
}

// Cuts the rectangle to the monitor rather than sliding it inside. On a monitor from 0 to 1920, x
// = -50 with w = 200 gives x = 0 and w = 150; x = 3000 gives x = 1920 and w = 0.
DeskRect clamp_to_monitor(const Monitor& monitor, DeskRect rect) {
  const std::int64_t left = monitor.left;
  const std::int64_t top = monitor.top;
  const std::int64_t right = left + monitor.desk_width();
  const std::int64_t bottom = top + monitor.desk_height();
  const std::int64_t x0 = std::clamp<std::int64_t>(rect.x, left, right);
  const std::int64_t y0 = std::clamp<std::int64_t>(rect.y, top, bottom);
  // The far edge is measured from the requested x, not from x0, so the part cut off on the left is
  // not added back on the right. A negative length counts as zero, and x0 as lower bound keeps the
  // width from going negative.
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{rect.x} + std::max(rect.w, 0), x0, right);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{rect.y} + std::max(rect.h, 0), y0, bottom);
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
          static_cast<std::int32_t>(y1 - y0)};
}

// Leaves a margin of 6 desk units on each side, hence 12 on each length and 6 off the origin. With
// w = 100 at scale 1.5, the length passed on is 112 * 1.5 = 168.
PhysicalRect outline_geometry(const Monitor& monitor, std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h) {
  PhysicalRect rect;
  rect.width = physical_length((static_cast<double>(w) + 12) * monitor.scale);
  rect.height = physical_length((static_cast<double>(h) + 12) * monitor.scale);
  const platform::Point origin = desk_to_physical(monitor, static_cast<std::int32_t>(std::int64_t{x} - 6),
                                                  static_cast<std::int32_t>(std::int64_t{y} - 6));
  rect.x = origin.x;
  rect.y = origin.y;
  return rect;
}

}  // namespace velorin::desk::win
