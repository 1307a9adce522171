#pragma once
// Sending events to the pages. The window framework installs the sink that
// delivers them; until it does, events go nowhere. Sending never fails visibly.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velorin::shell_bridge {

// Delivers one event to every page (target empty) or to the window with that label.
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload,
                                     const std::optional<std::string>& target)>;

void set_event_sink(EventSink sink);

// The payload-typed senders; all go to every page.
void emit_json(const std::string& event, const nlohmann::json& payload);
void emit_unit(const std::string& event);
void emit_flag(const std::string& event, bool value);
void emit_text(const std::string& event, const std::string& text);

// "pointer" with [x, y], the cursor in desk coordinates.
void emit_pointer(std::int32_t x, std::int32_t y);

// To one window by label.
void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

}  // namespace velorin::shell_bridge
