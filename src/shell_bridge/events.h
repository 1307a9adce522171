#pragma once
// Sending events to the pages, through the delivery that lib installs
// (shell_bridge::services); until it does, events go nowhere. Sending never fails visibly.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velorin::shell_bridge {

// The page that listens to the event: the overlay's events go to the overlay alone, so the
// small windows' pages are not woken by every pointer sample; nothing means every page.
std::optional<std::string> listener_of(const std::string& event);

// The payload-typed senders; each goes to the pages that listen to it (listener_of).
void emit_json(const std::string& event, const nlohmann::json& payload);
void emit_flag(const std::string& event, bool value);
void emit_text(const std::string& event, const std::string& text);

}  // namespace velorin::shell_bridge
