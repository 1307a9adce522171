#include "support/page_events.h"

#include "companion/companion.h"
#include "desk/win/services.h"
#include "power.h"
#include "shell_bridge/services.h"
#include "shell_bridge/state.h"
#include "voice/voice.h"

namespace velorin::test {

PageEvents::PageEvents(Sink sink) {
  const auto to_all = [sink](const std::string& event, const nlohmann::json& payload) {
    sink(event, payload, std::nullopt);
  };
  auto bridge = shell_bridge::services().defaults();
  bridge.deliver = sink;
  shell_bridge::services().install(bridge);
  auto desk = desk::win::services().defaults();
  desk.emit = to_all;
  desk::win::services().install(desk);
  auto bubble = companion::services().defaults();
  bubble.emit = to_all;
  bubble.touch_activity = [] { shell_bridge::touch_activity(); };
  companion::services().install(bubble);
  power::services().install({to_all});
  voice::services().install({to_all});
}

PageEvents::~PageEvents() {
  shell_bridge::services().reset();
  desk::win::services().reset();
  companion::services().reset();
  power::services().reset();
  voice::services().reset();
}

}  // namespace velorin::test
