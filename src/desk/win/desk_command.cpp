#include "desk/win/desk_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "desk/win/monitors.h"
#include "desk/win/prompt.h"
#include "i18n/i18n.h"
#include "lib/fatal.h"
#include "log.h"
#include "platform/app.h"
#include "shell_bridge/events.h"
#include "util/channel.h"

namespace velorin::desk::win {

std::atomic<std::uint64_t> highlight_generation{0};

namespace {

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

std::uint32_t clamp_size(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> apply(const desk_command::Place& place) { return place_overlay(place.x, place.y); }

std::optional<std::string> apply(const desk_command::Bar& bar) {
  if (!bar.content) {
    hide_window("bar");
    highlight_generation.fetch_add(1);
    hide_window("highlight");
    return std::nullopt;
  }
  hide_window("bar");
  remember_foreground();
  {
    std::lock_guard<std::mutex> guard(anchor_lock);
    anchor = bar.content->at;
  }
  if (!window("bar")) return std::string(i18n::pick("barre absente", "bar missing"));
  nlohmann::json payload = {{"confirm", bar.content->confirm}, {"text", bar.content->text}};
  if (!platform::app::emit("bar-show", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "bar"))
    return std::string("the bar page could not be reached");
  return std::nullopt;
}

std::optional<std::string> apply(const desk_command::Prompt& prompt) {
  open_prompt(prompt.hint, prompt.mode, false);
  return std::nullopt;
}

std::optional<std::string> apply(const desk_command::Highlight& highlight) {
  if (!highlight.show) {
    highlight_generation.fetch_add(1);
    hide_window("highlight");
    return std::nullopt;
  }
  const auto outline = window("highlight");
  if (!outline) return std::string(i18n::pick("cadre absent", "outline missing"));
  const Monitor monitor = monitor_for_point(static_cast<std::int32_t>(highlight.x + highlight.w / 2),
                                            static_cast<std::int32_t>(highlight.y + highlight.h / 2));
  // The rectangle comes from the model: keep it on the monitor, so a wild answer
  // cannot make a huge or far-away window.
  const DeskRect kept = clamp_to_monitor(monitor, {highlight.x, highlight.y, highlight.w, highlight.h});
  const PhysicalRect rect = outline_geometry(monitor, kept.x, kept.y, kept.w, kept.h);
  platform::app::set_size(outline->label, static_cast<std::int32_t>(std::min<std::uint32_t>(rect.width, 0x7fffffff)),
                          static_cast<std::int32_t>(std::min<std::uint32_t>(rect.height, 0x7fffffff)));
  platform::app::set_position(outline->label, rect.x, rect.y);
  show_topmost(*outline);
  platform::app::emit("highlight-show", "null", "highlight");
  const std::uint64_t generation = highlight_generation.fetch_add(1) + 1;
  try {
    std::thread(hide_highlight_later, generation).detach();
  } catch (const std::system_error&) {
    lib::fatal("failed to spawn highlight_timer thread");
  }
  return std::nullopt;
}

std::optional<std::string> apply(const desk_command::BubbleArea& bubble) {
  std::lock_guard<std::mutex> guard(area_lock);
  area = {bubble.x, bubble.y, bubble.w, bubble.h};
  return std::nullopt;
}

std::optional<std::string> apply(const desk_command::PendingPrompt& prompt) {
  std::lock_guard<std::mutex> guard(pending_lock);
  pending = {prompt.hint, prompt.mode};
  return std::nullopt;
}

}  // namespace

void send_command(DeskCommand command) { commands().send(std::move(command)); }

std::optional<std::string> apply_command(const DeskCommand& command) {
  return std::visit([](const auto& kind) { return apply(kind); }, command);
}

void command_loop() {
  static std::mutex receiver;
  std::lock_guard<std::mutex> guard(receiver);
  for (;;) {
    const DeskCommand command = commands().receive();
    if (const auto error = apply_command(command)) {
      log::warn("envoi vers le bureau arrêté : " + *error);
      return;
    }
  }
}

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

void hide_highlight_later(std::uint64_t generation) {
  std::this_thread::sleep_for(std::chrono::seconds(6) + std::chrono::nanoseconds(600'000'000));
  if (highlight_generation.load() == generation) hide_window("highlight");
}

DeskRect clamp_to_monitor(const Monitor& monitor, DeskRect rect) {
  const std::int64_t left = monitor.left;
  const std::int64_t top = monitor.top;
  const std::int64_t right = left + monitor.desk_width();
  const std::int64_t bottom = top + monitor.desk_height();
  const std::int64_t x0 = std::clamp<std::int64_t>(rect.x, left, right);
  const std::int64_t y0 = std::clamp<std::int64_t>(rect.y, top, bottom);
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{rect.x} + std::max(rect.w, 0), x0, right);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{rect.y} + std::max(rect.h, 0), y0, bottom);
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
          static_cast<std::int32_t>(y1 - y0)};
}

PhysicalRect outline_geometry(const Monitor& monitor, std::int32_t x, std::int32_t y, std::int32_t w,
                              std::int32_t h) {
  PhysicalRect rect;
  rect.width = clamp_size((static_cast<double>(w) + 12) * monitor.scale);
  rect.height = clamp_size((static_cast<double>(h) + 12) * monitor.scale);
  const platform::Point origin = desk_to_physical(monitor, static_cast<std::int32_t>(std::int64_t{x} - 6),
                                                  static_cast<std::int32_t>(std::int64_t{y} - 6));
  rect.x = origin.x;
  rect.y = origin.y;
  return rect;
}

}  // namespace velorin::desk::win
