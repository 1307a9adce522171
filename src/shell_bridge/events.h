#pragma once
// Sending events to the pages, through the delivery that lib installs
// (shell_bridge::services); until it does, events go nowhere. Sending never fails visibly.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace velorin::shell_bridge {

// The payload-typed senders; all go to every page.
void emit_json(const std::string& event, const nlohmann::json& payload);
void emit_flag(const std::string& event, bool value);
void emit_text(const std::string& event, const std::string& text);

}  // namespace velorin::shell_bridge
