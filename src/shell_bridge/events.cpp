#include "shell_bridge/events.h"

#include <optional>

#include "log.h"
#include "shell_bridge/services.h"

namespace velorin::shell_bridge {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{
      [](const std::string&, const nlohmann::json&, const std::optional<std::string>&) {},
      [](bool) {},
      [] {},
      [] { return false; },
  });  // outlives every thread
  return *wired;
}

std::optional<std::string> listener_of(const std::string& event) {
  // The handlers of the overlay page (web/src/lib/events.js). The small windows' page
  // listens only to its own events, which are sent to their window by name.
  static const char* const overlay_events[] = {"pointer",   "appearance", "summon", "power-saver",
                                               "fullscreen", "listening",  "thinking", "partial",
                                               "answer",    "intro",      "notice", "feedback"};
  for (const char* name : overlay_events)
    if (event == name) return std::string("overlay");
  return std::nullopt;
}

void emit_json(const std::string& event, const nlohmann::json& payload) {
  services().get().deliver(event, payload, listener_of(event));
}
void emit_flag(const std::string& event, bool value) { emit_json(event, value); }
void emit_text(const std::string& event, const std::string& text) { emit_json(event, text); }

}  // namespace velorin::shell_bridge
