#include "shell_bridge/events.h"

#include <mutex>

namespace velorin::shell_bridge {
namespace {

std::mutex sink_lock;
EventSink current_sink;

void deliver(const std::string& event, const nlohmann::json& payload, const std::optional<std::string>& target) {
  EventSink sink;
  {
    std::lock_guard<std::mutex> guard(sink_lock);
    sink = current_sink;
  }
  if (sink) sink(event, payload, target);
}

}  // namespace

void set_event_sink(EventSink sink) {
  std::lock_guard<std::mutex> guard(sink_lock);
  current_sink = std::move(sink);
}

void emit_json(const std::string& event, const nlohmann::json& payload) { deliver(event, payload, std::nullopt); }
void emit_unit(const std::string& event) { deliver(event, nullptr, std::nullopt); }
void emit_flag(const std::string& event, bool value) { deliver(event, value, std::nullopt); }
void emit_text(const std::string& event, const std::string& text) { deliver(event, text, std::nullopt); }

void emit_pointer(std::int32_t x, std::int32_t y) { deliver("pointer", nlohmann::json::array({x, y}), std::nullopt); }

void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  deliver(event, payload, label);
}

}  // namespace velorin::shell_bridge
