/*
 * Sends named events to the pages of the program's windows and holds them back while a page is not
 * listening. send finds the event's row in the table, checks the payload against the shape given
 * there, then delivers it or queues it under the window's name. mark_ready delivers the queue in
 * order and opens the direct path, mark_loading closes it again, and wait_ready blocks until it is
 * open. They share one map of window states, guarded by one lock.
 */
#include "page_events/page_events.h"

#include <iterator>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "log.h"
#include "platform/app.h"

namespace velorin::page_events {

namespace {

// The overlay's handlers are in web/src/lib/events.js, the small windows' in
// web/src/ui.js; the page-events test holds this table to both.
constexpr Event kEvents[] = {
    {Id::pointer, "pointer", Page::overlay, "overlay", Shape::point},
    {Id::appearance, "appearance", Page::overlay, "overlay", Shape::object},
    {Id::summon, "summon", Page::overlay, "overlay", Shape::flag},
    {Id::power_saver, "power-saver", Page::overlay, "overlay", Shape::flag},
    {Id::fullscreen, "fullscreen", Page::overlay, "overlay", Shape::flag},
    {Id::listening, "listening", Page::overlay, "overlay", Shape::none},
    {Id::thinking, "thinking", Page::overlay, "overlay", Shape::none},
    {Id::partial, "partial", Page::overlay, "overlay", Shape::text},
    {Id::answer, "answer", Page::overlay, "overlay", Shape::object},
    {Id::intro, "intro", Page::overlay, "overlay", Shape::object_or_null},
    {Id::notice, "notice", Page::overlay, "overlay", Shape::text},
    {Id::feedback, "feedback", Page::overlay, "overlay", Shape::text},
    {Id::prompt_open, "prompt-open", Page::ui, "prompt", Shape::object},
    {Id::bar_show, "bar-show", Page::ui, "bar", Shape::object},
    {Id::highlight_show, "highlight-show", Page::ui, "highlight", Shape::none},
};

// event(id) reads the entry at the id's place: every id has its row, in order.
constexpr bool in_id_order() {
  for (std::size_t i = 0; i < std::size(kEvents); ++i)
    if (static_cast<std::size_t>(kEvents[i].id) != i) return false;
  // The loop catches a row out of place, this line a missing or extra one. It relies on
  // highlight_show being the last Id: an Id added after it must take its place here.
  return static_cast<std::size_t>(Id::highlight_show) + 1 == std::size(kEvents);
}
static_assert(in_id_order(), "the event table follows the order of page_events::Id");

struct Held {
  std::string event;
  std::string payload_json;
};

// overflow_told limits the warning about lost events to one for each wait; mark_loading resets it.
struct WindowState {
  bool ready = false;
  bool overflow_told = false;
  std::deque<Held> held;
};

// One lock over the readiness and the held events, also held while delivering, so
// that what was held always reaches a page before what is sent after it.
std::mutex lock;
std::condition_variable ready_changed;

// Call it with the lock held. Indexing the map creates a state that is not ready for a name seen
// for the first time, so events can be queued before the page exists.
std::map<std::string, WindowState>& windows() {
  static auto* states = new std::map<std::string, WindowState>();  // outlives every thread
  return *states;
}

std::string compact(const nlohmann::json& payload) {
  // The replace handler turns invalid UTF-8 into the replacement character; the default one would
  // throw.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::span<const Event> table() { return kEvents; }

// The id is used as an index with no range check; the static_assert on the table's order is what
// makes this the right row.
const Event& event(Id id) { return kEvents[static_cast<std::size_t>(id)]; }

bool fits(Shape shape, const nlohmann::json& payload) {
  switch (shape) {
    case Shape::none:
      return payload.is_null();
    case Shape::flag:
      return payload.is_boolean();
    case Shape::text:
      return payload.is_string();
    case Shape::point:
      // The size is tested before the elements are read, because indexing a const JSON array past
      // its end is undefined. [3, 4] fits; [3] and [3, "4"] do not.
      return payload.is_array() && payload.size() == 2 && payload[0].is_number() && payload[1].is_number();
    case Shape::object:
      return payload.is_object();
    case Shape::object_or_null:
      return payload.is_object() || payload.is_null();
  }
  return false;
}

util::Status Services::default_deliver(const std::string& event, const std::string& payload_json,
                                       const std::string& window) {
  if (!platform::app::emit(event, payload_json, window))
    return util::fail("the page of the window " + window + " could not be reached");
  return {};
}

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

util::Status send(Id id) { return send(id, nlohmann::json()); }
// Without the const char* overload below, a string literal would land here, since pointer to bool
// is a built-in conversion and wins over building a std::string.
util::Status send(Id id, bool flag) { return send(id, nlohmann::json(flag)); }
// A null pointer is no text: it goes as the null payload rather than ending the program.
util::Status send(Id id, const char* text) { return send(id, text == nullptr ? nlohmann::json() : nlohmann::json(text)); }
util::Status send(Id id, const std::string& text) { return send(id, nlohmann::json(text)); }

util::Status send(Id id, const nlohmann::json& payload) {
  const Event& sent = event(id);
  if (!fits(sent.payload, payload)) {
    log::warn(std::string("événement « ") + sent.name + " » non envoyé : contenu d'une autre forme");
    return util::fail(std::string("the payload of ") + sent.name + " has another shape", util::ErrorKind::malformed);
  }
  std::string text = compact(payload);
  const auto deliver = services().get().deliver;
  // The lock stays held during delivery, so the deliver function must not call back into send or
  // the readiness functions on this thread: the mutex is not recursive.
  std::lock_guard<std::mutex> guard(lock);
  WindowState& state = windows()[sent.window];
  if (state.ready) return deliver(sent.name, text, sent.window);
  if (state.held.size() >= kHeldPerWindow) {
    // Dropping the oldest before adding the new one keeps the queue at kHeldPerWindow.
    state.held.pop_front();
    if (!state.overflow_told) {
      state.overflow_told = true;
      log::warn(std::string("la page de la fenêtre ") + sent.window +
                " n'écoute pas encore : les plus anciens événements en attente sont perdus");
    }
  }
  // Success here means queued, not delivered; a later failure to deliver shows only in the log.
  state.held.push_back({sent.name, std::move(text)});
  return {};
}

void mark_ready(const std::string& window) {
  const auto deliver = services().get().deliver;
  {
    std::lock_guard<std::mutex> guard(lock);
    WindowState& state = windows()[window];
    // A repeated call changes nothing and wakes nobody.
    if (state.ready) return;
    log::info("page prête : " + window);
    for (const Held& held : state.held) {
      // A failed delivery does not stop the ones after it, and is not tried again, as the queue is
      // cleared below.
      if (const auto delivered = deliver(held.event, held.payload_json, window); !delivered.ok())
        log::warn("événement « " + held.event + " » en attente non remis : " + delivered.error());
    }
    state.held.clear();
    state.ready = true;
  }
  // Notified after the lock is released, so that woken threads can take it at once.
  ready_changed.notify_all();
}

// The queue is already empty here, because mark_ready cleared it and send does not queue while the
// page is ready.
void mark_loading(const std::string& window) {
  std::lock_guard<std::mutex> guard(lock);
  WindowState& state = windows()[window];
  if (!state.ready) return;
  log::info("page rechargée, en attente : " + window);
  state.ready = false;
  state.overflow_told = false;
}

bool is_ready(const std::string& window) {
  std::lock_guard<std::mutex> guard(lock);
  // Uses find rather than indexing, so that asking about an unknown window does not create a state
  // for it.
  const auto found = windows().find(window);
  return found != windows().end() && found->second.ready;
}

bool wait_ready(const std::string& window, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock);
  // The condition is checked before waiting and after each wake-up, so a page that is already
  // ready returns at once and a stray wake-up does no harm. False means the limit passed first.
  return ready_changed.wait_for(guard, limit, [&] {
    const auto found = windows().find(window);
    return found != windows().end() && found->second.ready;
  });
}

void ready_for_tests() {
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const Event& entry : kEvents) {
      WindowState& state = windows()[entry.window];
      // Held events are dropped here, not delivered.
      state.held.clear();
      state.ready = true;
    }
  }
  ready_changed.notify_all();
}

void reset() {
  {
    std::lock_guard<std::mutex> guard(lock);
    // Every window goes back to not ready and its held events are lost. Threads in wait_ready
    // wake, find no state and wait on for the rest of their limit.
    windows().clear();
  }
  ready_changed.notify_all();
}

}  // namespace velorin::page_events
