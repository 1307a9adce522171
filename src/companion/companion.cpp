#include "companion/companion.h"

#include <cmath>
#include <mutex>

#include "page_events/page_events.h"

namespace velorin::companion {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

namespace {

std::mutex mood_lock;
std::optional<std::string> pending_mood;

nlohmann::json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json answer_payload(const Reply& reply, const std::optional<CaptureInfo>& capture,
                              const std::optional<std::string>& confirm, const std::optional<std::string>& mood) {
  nlohmann::json payload = nlohmann::json::object();
  payload["text"] = reply.text;
  payload["point"] = reply.point ? nlohmann::json::array({finite_or_null(reply.point->x),
                                                          finite_or_null(reply.point->y), reply.point->label})
                                 : nlohmann::json(nullptr);
  payload["width"] = capture ? capture->image_width : 1;
  payload["height"] = capture ? capture->image_height : 1;
  payload["monitor"] = capture ? nlohmann::json::array({capture->monitor_left, capture->monitor_top,
                                                        capture->monitor_width, capture->monitor_height})
                               : nlohmann::json(nullptr);
  payload["confirm"] = confirm ? nlohmann::json(*confirm) : nlohmann::json(nullptr);
  payload["mood"] = mood ? nlohmann::json(*mood) : nlohmann::json(nullptr);
  return payload;
}

void show(const Reply& reply, const std::optional<CaptureInfo>& capture, const std::optional<std::string>& confirm) {
  const Services s = services().get();
  s.touch_activity();
  std::optional<std::string> mood;
  {
    std::lock_guard<std::mutex> guard(mood_lock);
    mood.swap(pending_mood);
  }
  page_events::emit("answer", answer_payload(reply, capture, confirm, mood));
  s.after_bubble();
}

void set_mood(const std::optional<std::string>& mood) {
  std::lock_guard<std::mutex> guard(mood_lock);
  pending_mood = mood;
}

}  // namespace velorin::companion
