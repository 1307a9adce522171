#pragma once
// What the desktop framework does the same way on every system, over the few things each
// system's backend supplies: the hop to the main thread, the windows by label, and the
// pages' calls (checked once, answered exactly once, "refused", "malformed call",
// "command … not found"). The backends (platform/linux/app.cpp, platform/win32/app.cpp)
// fill one `Backend` each and otherwise only carry messages to and from their engine.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "util/result.h"

namespace platform::front {

// A backend's own window (a pointer or a handle); never 0.
using Handle = std::uintptr_t;

// The primitives of one system. Every member is set; all but `wake` are called on the
// main thread only.
struct Backend {
  // Any thread: have the loop call run_tasks() on the main thread soon; false when the
  // request could not be made (the tasks then wait for the next wake-up).
  std::function<bool()> wake;
  std::function<util::Result<Handle>(const app::WindowSettings& settings)> create;
  std::function<std::uintptr_t(Handle window)> native;
  std::function<void(Handle window)> show;
  std::function<void(Handle window)> hide;
  std::function<void(Handle window)> show_topmost;
  std::function<void(Handle window)> focus;
  std::function<bool(Handle window)> is_visible;
  std::function<void(Handle window, std::int32_t x, std::int32_t y)> move;
  // Width and height are at least 1 here.
  std::function<void(Handle window, std::int32_t width, std::int32_t height)> resize;
  std::function<std::optional<app::Rect>(Handle window)> rect;
  std::function<void(Handle window, bool ignore)> ignore_cursor;
  std::function<void(Handle window, const std::optional<std::vector<app::Rect>>& area)> visible_area;
  std::function<util::Result<void>(Handle window)> desk_style;  // not Status: Xlib.h defines it
  std::function<void(Handle window)> allow_activation;
  // Whether the pages have an engine at all (without one, events have nowhere to go).
  std::function<bool()> pages_hosted;
  // Hands a bridge message (an event) to the window's page; false when it could not.
  std::function<bool(Handle window, const std::string& message)> deliver;
};

// The loop starts serving on the calling thread (the main thread) with these primitives,
// this handler of page calls (unset: no command is the program's) and this listener of
// page loads (unset: nothing listens).
void start(Backend backend, std::function<bool(app::PageCall call)> page_call,
           std::function<void(const std::string& window)> page_loading = {});
// The loop stops serving: tasks still queued are dropped (their waiting callers get their
// fallback), windows are forgotten, later calls return at once.
void stop();
bool serving();
bool on_main_thread();

// Runs the queued tasks; the backend calls it on the main thread after wake().
void run_tasks();
// Queues a task for the main thread; false when no loop takes tasks.
bool post(std::function<void()> task);

// Runs f on the main thread and gives its result; the fallback when no loop runs, or
// when the loop ends before it gets to the task. Any thread.
template <class R, class F>
R call_on_main(F f, R fallback) {
  if (on_main_thread()) return f();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  if (!post([promise, f = std::move(f)]() mutable { promise->set_value(f()); })) return fallback;
  try {
    return future.get();
  } catch (const std::future_error&) {  // the task was dropped: the loop ended
    return fallback;
  }
}

// The windows by label (main thread).
void add_window(const std::string& label, Handle window);
// The backend's window went away (Windows: destroyed by the system).
void forget_window(Handle window);
std::optional<Handle> find_window(const std::string& label);
std::vector<std::pair<std::string, Handle>> windows();

// One message from a page, as its engine handed it over.
struct Message {
  std::string window;               // the label of the page's window
  bool own_page = false;            // sent from the program's own origin
  std::optional<std::string> text;  // nothing when the message is not text
};

// How the engine answers one message; both run on the main thread.
struct Answer {
  // Gives the page the bridge's reply message for its call (which names the call's id).
  std::function<void(const std::string& reply_message)> reply;
  // Answers the message itself with an error, where the engine binds an answer to its
  // message (WebKitGTK). An engine that can only post to the page drops them: posted,
  // an answer without the call's id, or one meant for a page of another origin, could
  // settle a call that the program's own page is waiting for.
  std::function<void(const std::string& error)> reject;
};

// The engine started loading the page of the window of that label (the first load or a
// reload). Main thread.
void page_loading(const std::string& window);

// Checks and reads one message and hands the call to the program; answers it exactly
// once, whatever the program does with its reply. Main thread.
void receive(Message message, Answer answer);

// The id of a call message from its opening `{"id":N,` (the bridge script always writes
// it first), read without reading the rest; nothing when the message does not open so.
std::optional<std::int64_t> leading_id(std::string_view text);

// The backend of the running loop (main thread).
const Backend& backend();

// ---------------------------------------------------------------- the pages' own origin

// Whether the address belongs to the pages' own origin ("velorin://app" on Linux,
// "https://velorin.example" on Windows): the origin alone, or followed by a path.
bool own_origin(std::string_view uri, std::string_view origin);

// The built-in asset path an address of the own origin asks for, without its query or
// fragment; the bare origin and "/" ask for "/index.html". Nothing for another origin, or
// for a path that is not a plain one: dot segments, escapes, backslashes, empty segments
// (a "//host" could be read as another host) or control characters. The table is looked
// up by exact path, so these could only ever miss; refusing them keeps it so.
std::optional<std::string> asset_path(std::string_view uri, std::string_view origin);

// The content type of a path, by its extension (unknown: "application/octet-stream").
std::string mime_type(std::string_view path);

// The asset an address asks for, with its content type (its own, else the one of its
// extension); nothing for a refused address or a missing asset.
std::optional<app::Asset> find_asset(std::string_view uri, std::string_view origin,
                                     const std::function<std::optional<app::Asset>(std::string_view path)>& lookup);

// ---------------------------------------------------------------- one run of the loop

// What a system does in run(), step by step; the front takes the steps in order.
struct System {
  // A later launch hands its arguments over to the running one: true when it did (or
  // tried), and run() then returns 0 before anything else exists.
  std::function<bool(const app::AppConfig& config)> hand_over;
  // Prepares the loop on this thread, keeps the hooks it serves itself (assets, later
  // launches, the missing engine) and gives its primitives. A failure ends the process.
  std::function<util::Result<Backend>(const app::AppConfig& config, const app::Hooks& hooks)> prepare;
  // The front serves: the rest of the system comes up (the page engine, watchers). An exit
  // code ends run() with it at once; a failure ends the process.
  std::function<util::Result<std::optional<int>>(const app::AppConfig& config)> started;
  // Runs the loop until quit() and gives the exit code.
  std::function<int()> loop;
  // The front stopped: undoes what prepare made, on every way out. `windows` are those the
  // front knew; `failed` when the process ends for a failure.
  std::function<void(const std::vector<std::pair<std::string, Handle>>& windows, bool failed)> end;
  // Ends the process at once with this code (never returns).
  std::function<void(int code)> exit;
};

// app::run on every system: one loop per process; a later launch hands over; the
// configured windows are created, setup is called and the loop runs. Start failures
// end the process with a line on standard error.
int run(const app::AppConfig& config, app::Hooks hooks, System system);

// The one size rule of every backend: a window is at least one pixel either way, and no
// more than the largest either system takes.
std::int32_t window_length(std::int32_t pixels);

}  // namespace platform::front
