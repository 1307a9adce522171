/*
 * Holds the process's single service set, built on first use and returned by reference, and wraps
 * flags and text as JSON so each send goes through one call.
 */
#include "shell_bridge/events.h"

#include "page_events/page_events.h"
#include "shell_bridge/services.h"

namespace velorin::shell_bridge {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

void emit_json(const std::string& event, const nlohmann::json& payload) { page_events::emit(event, payload); }
void emit_flag(const std::string& event, bool value) { emit_json(event, value); }
void emit_text(const std::string& event, const std::string& text) { emit_json(event, text); }

}  // namespace velorin::shell_bridge
