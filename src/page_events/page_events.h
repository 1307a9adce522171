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
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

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

// Every event the pages hear, by name in code: a misspelt one does not compile. The
// table (table()) holds them in this order.
enum class Id : unsigned char {
  pointer,
  appearance,
  summon,
  power_saver,
  fullscreen,
  listening,
  thinking,
  partial,
  answer,
  intro,
  notice,
  feedback,
  prompt_open,
  bar_show,
  highlight_show,
};

struct Event {
  Id id;
  const char* name;  // as the pages listen to it
  Page page;
  const char* window;  // the label of the one window whose page hears it
  Shape payload;
};

// Every event the pages hear, in the order of `Id`.
std::span<const Event> table();
const Event& event(Id id);
bool fits(Shape shape, const nlohmann::json& payload);

// Sends the event to the window that hears it: at once when its page is ready, else
// held until it is. Fails for a payload of another shape, or a delivery the system
// refused. Any thread.
util::Status send(Id event, const nlohmann::json& payload);
// The same with a null payload, a flag or a text: a sender of these needs no JSON of its own.
util::Status send(Id event);
util::Status send(Id event, bool flag);
util::Status send(Id event, const char* text);
util::Status send(Id event, const std::string& text);
// A number is no flag: it would quietly go as true or false. A number goes as JSON.
template <typename Number>
  requires std::is_arithmetic_v<Number> && (!std::is_same_v<Number, bool>)
util::Status send(Id event, Number) = delete;
// The same for a sender that has nothing to do when the page cannot be reached (the
// refusal of a shape is logged).
inline void emit(Id event, const nlohmann::json& payload) { (void)send(event, payload); }
inline void emit(Id event) { (void)send(event); }
inline void emit(Id event, bool flag) { (void)send(event, flag); }
inline void emit(Id event, const char* text) { (void)send(event, text); }
inline void emit(Id event, const std::string& text) { (void)send(event, text); }
template <typename Number>
  requires std::is_arithmetic_v<Number> && (!std::is_same_v<Number, bool>)
void emit(Id event, Number) = delete;

// The most events held for one window that is not ready; past it the oldest go.
inline constexpr std::size_t kHeldPerWindow = 64;

// The window's page has attached its listeners: delivers what was held, in order, and
// from then on sends at once. A later call while it stays ready changes nothing.
void mark_ready(const std::string& window);
// The window's page starts loading (again): the listeners it had are gone, so what is
// sent from now on is held until the new page says it is ready.
void mark_loading(const std::string& window);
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
