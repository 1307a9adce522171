#pragma once
// The events the program sends to its pages: which ones exist, which page and window
// hears each, with what payload, and the one sender every module uses. A page says
// when its listeners are attached (the "ready" command); what is sent to it before
// that is held, in order, and delivered then, so that an event sent while a page still
// loads (the prompt's "open") is never lost.
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"
#include "util/wiring.h"

namespace velorin::page_events {

// The two pages: the overlay (index.html, the ghost and its bubble) and the small
// windows' page (ui.html: the prompt, the button bar and the outline).
enum class Page { overlay, ui };

// What a payload looks like; the sender refuses another shape.
enum class Shape {
  none,            // null
  flag,            // true or false
  text,            // a string
  point,           // [x, y], two numbers
  object,          // {…}
  object_or_null,  // {…} or null
};

struct Event {
  const char* name;
  Page page;
  const char* window;  // the label of the one window whose page hears it
  Shape payload;
};

// Every event the pages hear.
std::span<const Event> table();
// The entry of that name, or nothing.
const Event* find(std::string_view name);
bool fits(Shape shape, const nlohmann::json& payload);

// Sends the event to the window that hears it: at once when its page is ready, else
// held until it is. Fails for a name that is not in the table, a payload of another
// shape, or a delivery the system refused. Any thread.
util::Status send(std::string_view event, const nlohmann::json& payload = nullptr);
// The same for a sender that has nothing to do when the page cannot be reached (the
// refusals of a name or a shape are logged).
inline void emit(std::string_view event, const nlohmann::json& payload = nullptr) { (void)send(event, payload); }

// The most events held for one window that is not ready; past it the oldest go.
inline constexpr std::size_t kHeldPerWindow = 64;

// The window's page has attached its listeners: delivers what was held, in order, and
// from then on sends at once. A later call (the page loaded again) changes nothing.
void mark_ready(const std::string& window);
bool is_ready(const std::string& window);
// Until the window's page is ready or the limit passes; whether it is.
bool wait_ready(const std::string& window, std::chrono::milliseconds limit);

// Forgets every page's readiness and what was held (tests, between programs).
void reset();
// Every window's page ready, without a log line (tests that record what is sent).
void ready_for_tests();

// The delivery to the system's pages (platform::app::emit); tests put a recorder here.
struct Services {
  std::function<util::Status(const std::string& event, const std::string& payload_json, const std::string& window)>
      deliver = default_deliver;

  static util::Status default_deliver(const std::string& event, const std::string& payload_json,
                                      const std::string& window);
};
util::Wired<Services>& services();

}  // namespace velorin::page_events
