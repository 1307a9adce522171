/*
 * Runs the application loop of a process and carries work between its threads and its page
 * windows. run prepares the system, opens the task queue with start, creates the windows and
 * enters the loop, all on one thread. Other threads reach that thread through post, which queues a
 * task and asks the backend for a wake-up; run_tasks empties the queue. A page's message goes
 * through receive to the page_call hook, and the answer returns by the same queue.
 */
#include "platform/page_front.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/page_bridge.h"

namespace platform::front {
namespace {

// The largest window width or height X11 and Windows take (16-bit coordinates).
constexpr std::int32_t kMaxWindowLength = 32767;

struct State {
  std::mutex lock;
  std::deque<std::function<void()>> tasks;  // guarded by lock
  bool taking = false;                      // guarded: a loop takes tasks
  bool wake_pending = false;                // guarded
  std::atomic<std::thread::id> main_thread{};
  // Main thread only while serving.
  Backend backend;
  std::function<bool(app::PageCall)> page_call;
  std::function<void(const std::string&)> page_loading;
  std::map<std::string, Handle> windows;
};

State& state() {
  static State* s = new State();  // never destroyed: threads may outlive main
  return *s;
}

}  // namespace

// Fills in the backend and hooks first and opens the queue last, so a post that is accepted finds
// a backend to wake. An empty page_call becomes one that answers false, which receive turns into a
// "not found" reply.
void start(Backend backend, std::function<bool(app::PageCall call)> page_call,
           std::function<void(const std::string& window)> page_loading) {
  auto& s = state();
  s.backend = std::move(backend);
  s.page_call = page_call ? std::move(page_call) : [](app::PageCall) { return false; };
  s.page_loading = page_loading ? std::move(page_loading) : [](const std::string&) {};
  s.windows.clear();
  s.main_thread = std::this_thread::get_id();
  std::lock_guard guard(s.lock);
  s.taking = true;
  s.wake_pending = false;
}

void stop() {
  auto& s = state();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard guard(s.lock);
    s.taking = false;
    s.wake_pending = false;
    // Swapped out so that the tasks are destroyed after the lock is released: a destructor that
    // posts would otherwise lock the same mutex twice. Such a post is refused, as taking is
    // already false.
    dropped.swap(s.tasks);
  }
  // Dropping a task lets go of what it holds: a caller waiting on it gets its fallback.
  dropped.clear();
  s.windows.clear();
  s.main_thread = std::thread::id();
}

bool serving() {
  std::lock_guard guard(state().lock);
  return state().taking;
}

bool on_main_thread() {
  const auto main = state().main_thread.load();
  return main != std::thread::id() && main == std::this_thread::get_id();
}

// Runs the tasks queued so far, without the lock, so a task may post. With A and B queued and A
// posting C, this call runs A and B; C waits in the emptied queue for the next call.
void run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard guard(state().lock);
    tasks.swap(state().tasks);
    // Cleared together with the swap: a post from now on must ask for a new wake-up, or its task
    // would lie in the queue unnoticed.
    state().wake_pending = false;
  }
  for (auto& task : tasks) task();
}

// True means queued, not run: stop may still drop the task. wake is called on the posting thread
// with the lock held, so it must not post or run tasks itself.
bool post(std::function<void()> task) {
  auto& s = state();
  std::lock_guard guard(s.lock);
  if (!s.taking) return false;
  s.tasks.push_back(std::move(task));
  // One wake-up at a time is enough; if it cannot be asked for, the task waits for the next.
  if (!s.wake_pending && s.backend.wake()) s.wake_pending = true;
  return true;
}

void add_window(const std::string& label, Handle window) { state().windows[label] = window; }

void forget_window(Handle window) {
  std::erase_if(state().windows, [window](const auto& entry) { return entry.second == window; });
}

std::optional<Handle> find_window(const std::string& label) {
  const auto it = state().windows.find(label);
  if (it == state().windows.end()) return std::nullopt;
  return it->second;
}

void page_loading(const std::string& window) {
  if (state().page_loading) state().page_loading(window);
}

// A copy, ordered by label, so a caller can go through it while windows are added or forgotten.
std::vector<std::pair<std::string, Handle>> windows() { return {state().windows.begin(), state().windows.end()}; }

// Finds the id in a text that parse_call refused, without parsing it, so that even a text nested
// too deeply can be answered. It relies on the bridge script writing the id first: {"id":42,"cmd"
// gives 42, while a space after the colon or a missing comma gives nothing.
std::optional<std::int64_t> leading_id(std::string_view text) {
  constexpr std::string_view opening = R"({"id":)";
  if (text.substr(0, opening.size()) != opening) return std::nullopt;
  std::size_t at = opening.size();
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  const std::size_t digits_from = at;
  std::int64_t id = 0;
  // 18 digits always fit; the bridge's ids are small counters.
  while (at < text.size() && at - digits_from < 18 && text[at] >= '0' && text[at] <= '9')
    id = id * 10 + (text[at++] - '0');
  // After 18 digits the loop stops, so a 19-digit id has a digit here instead of the comma and is
  // refused rather than overflowing.
  if (at == digits_from || at >= text.size() || text[at] != ',') return std::nullopt;
  return negative ? -id : id;
}

void receive(Message message, Answer answer) {
  // An error for the message: by its id where one can be read, else to the message itself.
  const auto refuse = [&answer](const std::optional<std::int64_t>& id, const std::string& error) {
    if (id)
      answer.reply(page_bridge::reply_message(*id, false, error));
    else
      answer.reject(error);
  };
  if (!message.own_page || !message.text) {
    answer.reject("refused");
    return;
  }
  auto call = page_bridge::parse_call(*message.text);
  if (!call) {
    refuse(leading_id(*message.text),
           call.failed_with(util::ErrorKind::too_large) ? "call too large or too deeply nested" : "malformed call");
    return;
  }
  // The program may answer from any thread, late, or more than once: the page gets the
  // first answer, on the main thread, and only while the loop runs.
  auto once = std::make_shared<std::once_flag>();
  auto deliver = std::make_shared<std::function<void(const std::string&)>>(std::move(answer.reply));
  app::PageCall page_call;
  page_call.window = message.window;
  page_call.command = call->command;
  page_call.arguments = std::move(call->arguments);
  // Holds copies and shared pointers only, so it can outlive this function. The flag is spent by
  // the first answer even when post refuses it because the loop has stopped.
  page_call.reply = [once, deliver, id = call->id](bool ok, const std::string& json_or_error) {
    std::call_once(*once, [&] {
      post([deliver, text = page_bridge::reply_message(id, ok, json_or_error)] { (*deliver)(text); });
    });
  };
  // A second handle on the reply, since page_call is moved into the hook. If the hook has answered
  // and still returns false, the shared flag drops this refusal.
  auto keep = page_call.reply;
  if (!state().page_call(std::move(page_call))) keep(false, "command " + call->command + " not found");
}

bool own_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || uri.substr(0, origin.size()) != origin) return false;
  // The uri must end with the origin or go on with a slash; otherwise an origin ending in "page"
  // would also match a uri that goes on as "pages".
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

namespace {

// A path of the built-in table: "/" then segments of plain characters, none of them empty,
// "." or "..", and no escape that could spell one.
bool plain_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t from = 1;
  // Going up to and including the size catches a trailing slash: for "/a/" the last round starts
  // at 3 and finds an empty segment, while "/a" ends after one round.
  while (from <= path.size()) {
    const std::size_t to = std::min(path.find('/', from), path.size());
    const std::string_view segment = path.substr(from, to - from);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (const char c : segment)
      if (c == '%' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    from = to + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> asset_path(std::string_view uri, std::string_view origin) {
  if (!own_origin(uri, origin)) return std::nullopt;
  std::string_view path = uri.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return std::string("/index.html");
  if (!plain_path(path)) return std::nullopt;
  return std::string(path);
}

std::string mime_type(std::string_view path) {
  // Only the last segment counts, so the dot in "/v1.2/readme" is no extension and the type is
  // application/octet-stream; "/a/Logo.PNG" is lowered to "png" and gives image/png.
  const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::map<std::string, std::string, std::less<>> types{
      {"html", "text/html"},      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},        {"json", "application/json"}, {"png", "image/png"},
      {"svg", "image/svg+xml"},   {"wasm", "application/wasm"}, {"glb", "model/gltf-binary"},
      {"woff2", "font/woff2"},    {"ico", "image/x-icon"}};
  const auto it = types.find(ext);
  return it == types.end() ? std::string("application/octet-stream") : it->second;
}

std::optional<app::Asset> find_asset(std::string_view uri, std::string_view origin,
                                     const std::function<std::optional<app::Asset>(std::string_view path)>& lookup) {
  const auto path = asset_path(uri, origin);
  if (!path || !lookup) return std::nullopt;
  auto asset = lookup(*path);
  if (asset && asset->mime.empty()) asset->mime = mime_type(*path);
  return asset;
}

int run(const app::AppConfig& config, app::Hooks hooks, System system) {
  if (system.hand_over(config)) return 0;
  // One loop per process: the windows, the queue and the hooks belong to its thread.
  static std::atomic<bool> running{false};
  // exchange reads and sets in one step, so of two threads that call at once only one goes on; the
  // other leaves the running loop's state untouched.
  if (running.exchange(true)) {
    std::fputs("velorin: the application loop already runs in this process\n", stderr);
    std::fflush(stderr);
    return 1;
  }
  // The windows are copied before stop clears them, because the system's end takes the list.
  // running is released last, so a new run cannot start amid the teardown.
  const auto end = [&system](bool failed) {
    const auto known = windows();
    stop();
    system.end(known, failed);
    running.store(false);
  };
  // Does not return, which is why the lines after each failed check can use the value without an
  // else.
  const auto fail = [&](const std::string& line) {
    end(true);
    std::fprintf(stderr, "velorin: %s\n", line.c_str());
    std::fflush(stderr);
    system.exit(1);
    std::abort();  // exit never returns
  };
  auto primitives = system.prepare(config, hooks);
  if (!primitives) fail("running the application failed: " + primitives.error());
  start(std::move(primitives.value()), std::move(hooks.page_call), std::move(hooks.page_loading));
  auto early = system.started(config);
  if (!early) fail("running the application failed: " + early.error());
  if (*early) {
    end(false);
    return **early;
  }
  for (const auto& settings : config.windows)
    if (const auto created = app::create_window(settings); !created)
      fail("creating the windows failed: " + created.error());
  if (hooks.setup)
    if (const auto set_up = hooks.setup(); !set_up) fail("setup failed: " + set_up.error());
  const int code = system.loop();
  end(false);
  return code;
}

// A requested size of 0 by 40000 becomes 1 by 32767.
std::int32_t window_length(std::int32_t pixels) { return std::clamp(pixels, 1, kMaxWindowLength); }

const Backend& backend() { return state().backend; }

}  // namespace platform::front

// ---------------------------------------------------------------- the seam, on every system

namespace platform::app {
namespace {

// A window operation on the main thread, skipped for a label that names no window.
template <class F>
void with_window(const std::string& label, F f) {
  // The label is looked up when the task runs, on the main thread, where the window table may be
  // read. The true and false only give call_on_main a value; nothing here reads them.
  front::call_on_main(
      [label, f = std::move(f)]() mutable {
        if (const auto window = front::find_window(label)) f(front::backend(), *window);
        return true;
      },
      false);
}

// A value about a window; the fallback for a label that names none, or without a loop.
template <class R, class F>
R about_window(const std::string& label, R fallback, F f) {
  return front::call_on_main(
      [label, fallback, f = std::move(f)]() mutable -> R {
        const auto window = front::find_window(label);
        return window ? f(front::backend(), *window) : fallback;
      },
      fallback);
}

using front::Backend;
using front::Handle;

}  // namespace

void run_on_main(std::function<void()> task, bool wait) {
  if (!wait) {
    front::post(std::move(task));
    return;
  }
  front::call_on_main(
      [task = std::move(task)] {
        task();
        return true;
      },
      false);
}

// The label check, the creation and the entry happen in one task on the main thread, so two
// threads asking for the same label do not run their checks side by side. The label is entered
// only after success and stays free after a failure.
util::Status create_window(const WindowSettings& settings) {
  return front::call_on_main(
      [settings]() -> util::Status {
        if (settings.label.empty()) return util::fail("a window needs a label");
        if (front::find_window(settings.label))
          return util::fail("a window labelled \"" + settings.label + "\" already exists");
        auto window = front::backend().create(settings);
        if (!window) {
          auto failure = std::move(window).failure();
          failure.text = "window \"" + settings.label + "\": " + failure.text;
          return failure;
        }
        front::add_window(settings.label, window.value());
        return {};
      },
      util::Status(util::fail("the application is not running")));
}

bool window_exists(const std::string& label) {
  return about_window(label, false, [](const Backend&, Handle) { return true; });
}

std::optional<std::uintptr_t> native_handle(const std::string& label) {
  return about_window(label, std::optional<std::uintptr_t>(),
                      [](const Backend& b, Handle w) -> std::optional<std::uintptr_t> {
                        const std::uintptr_t native = b.native(w);
                        if (native == 0) return std::nullopt;
                        return native;
                      });
}

void show(const std::string& label) {
  with_window(label, [](const Backend& b, Handle w) { b.show(w); });
}

void hide(const std::string& label) {
  with_window(label, [](const Backend& b, Handle w) { b.hide(w); });
}

void show_topmost(const std::string& label) {
  with_window(label, [](const Backend& b, Handle w) { b.show_topmost(w); });
}

void focus(const std::string& label) {
  with_window(label, [](const Backend& b, Handle w) { b.focus(w); });
}

bool is_visible(const std::string& label) {
  return about_window(label, false, [](const Backend& b, Handle w) { return b.is_visible(w); });
}

void set_position(const std::string& label, std::int32_t x, std::int32_t y) {
  with_window(label, [x, y](const Backend& b, Handle w) { b.move(w, x, y); });
}

void set_size(const std::string& label, std::int32_t width, std::int32_t height) {
  with_window(label, [width = front::window_length(width), height = front::window_length(height)](
                         const Backend& b, Handle w) { b.resize(w, width, height); });
}

std::optional<Rect> window_rect(const std::string& label) {
  return about_window(label, std::optional<Rect>(), [](const Backend& b, Handle w) { return b.rect(w); });
}

void set_ignore_cursor_events(const std::string& label, bool ignore) {
  with_window(label, [ignore](const Backend& b, Handle w) { b.ignore_cursor(w, ignore); });
}

void set_visible_area(const std::string& label, const std::optional<std::vector<Rect>>& area) {
  // The area is captured by value, as the caller's reference need not last until the task runs. No
  // area and an empty list reach the backend as different values.
  with_window(label, [area](const Backend& b, Handle w) { b.visible_area(w, area); });
}

util::Status apply_desk_style(const std::string& label) {
  // The default Status is a success, so an unknown label, or no loop, is not reported as an error.
  return about_window(label, util::Status(), [](const Backend& b, Handle w) { return b.desk_style(w); });
}

void allow_activation(const std::string& label) {
  with_window(label, [](const Backend& b, Handle w) { b.allow_activation(w); });
}

bool emit(const std::string& event, const std::string& payload_json, const std::optional<std::string>& target) {
  // Without a loop, or without an engine for the pages, there is no page to deliver to.
  if (!front::serving() || !front::backend().pages_hosted()) return false;
  auto message = page_bridge::event_message(event, payload_json);
  if (!message) return false;
  // Always through the queue, also from the main thread: a page gets the program's
  // replies and events in the order the program gave them.
  return front::post([message = std::move(*message), target] {
    // The windows are listed when the task runs, so one created after emit was called gets the
    // event too. A target that matches no label delivers nothing, though emit has already returned
    // true.
    for (const auto& [label, window] : front::windows())
      if (!target || *target == label) front::backend().deliver(window, message);
  });
}

}  // namespace platform::app
