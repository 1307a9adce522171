/*
 * Turns a reply into an "answer" event for the pages, with the screenshot's geometry when there is
 * one. A mood set beforehand waits in shared state until show consumes it, so it colours one
 * bubble only.
 */
#include "companion/companion.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "page_events/answer.h"
#include "page_events/page_events.h"

namespace velorin::companion {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

namespace {

std::mutex mood_lock;
std::optional<std::string> pending_mood;

}  // namespace

nlohmann::json answer_payload(const Reply& reply, const std::optional<CaptureInfo>& capture,
                              const std::optional<std::string>& confirm, const std::optional<std::string>& mood) {
  page_events::Answer answer{.text = reply.text, .point = reply.point, .confirm = confirm, .mood = mood};
  if (capture) {
    answer.width = capture->image_width;
    answer.height = capture->image_height;
    answer.monitor = page_events::Answer::Monitor{capture->monitor_left, capture->monitor_top,
                                                  capture->monitor_width, capture->monitor_height};
  }
  return page_events::answer_payload(answer);
}

void show(const Reply& reply, const std::optional<CaptureInfo>& capture, const std::optional<std::string>& confirm) {
  // A local copy, so both hooks of this bubble come from the same set of services.
  const Services s = services().get();
  s.touch_activity();
  std::optional<std::string> mood;
  {
    std::lock_guard<std::mutex> guard(mood_lock);
    // Reads and clears in one step under the lock: two simultaneous bubbles cannot take the same
    // mood.
    mood.swap(pending_mood);
  }
  page_events::emit(page_events::Id::answer, answer_payload(reply, capture, confirm, mood));
  s.after_bubble();
}

void set_mood(const std::optional<std::string>& mood) {
  std::lock_guard<std::mutex> guard(mood_lock);
  // Replaces a mood not yet taken; an empty value cancels it.
  pending_mood = mood;
}

}  // namespace velorin::companion
