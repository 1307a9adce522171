/*
 * Routes the events sent to pages into the test's sink while the object lives, by swapping
 * services shared by the whole process. The destructor resets them, so two instances must not
 * overlap.
 */
#include "support/page_events.h"

#include <nlohmann/json.hpp>

#include "companion/companion.h"
#include "page_events/page_events.h"
#include "shell_bridge/state.h"

namespace velorin::test {

PageEvents::PageEvents(Sink sink) {
  page_events::reset();
  page_events::services().install(page_events::Services{
      .deliver = [sink](const std::string& event, const std::string& payload_json,
                        const std::string& window) -> util::Status {
        // Parsed here so that a sink compares JSON values, not text.
        sink(event, nlohmann::json::parse(payload_json), window);
        return {};
      },
  });
  page_events::ready_for_tests();
  // A bubble stamps the activity as in the running program.
  auto bubble = companion::services().defaults();
  bubble.touch_activity = [] { shell_bridge::touch_activity(); };
  companion::services().install(bubble);
}

PageEvents::~PageEvents() {
  companion::services().reset();
  page_events::services().reset();
  page_events::reset();
}

}  // namespace velorin::test
