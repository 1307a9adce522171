#pragma once
// The payload-typed shorthands of the one sender (page_events::emit): each event goes to
// the window that hears it, held until its page is ready. Sending never fails visibly.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velorin::shell_bridge {

void emit_json(const std::string& event, const nlohmann::json& payload);
void emit_flag(const std::string& event, bool value);
void emit_text(const std::string& event, const std::string& text);

}  // namespace velorin::shell_bridge
