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

void emit_json(const std::string& event, const nlohmann::json& payload) {
  services().get().deliver(event, payload, std::nullopt);
}
void emit_flag(const std::string& event, bool value) { emit_json(event, value); }
void emit_text(const std::string& event, const std::string& text) { emit_json(event, text); }

}  // namespace velorin::shell_bridge
