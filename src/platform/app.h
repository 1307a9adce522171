#pragma once
// The desktop framework's native half: the event loop on the main thread, the
// single-instance guard, page windows (a web page from the built-in assets in a
// transparent, frameless, always-on-top window), page calls and events to pages.
//
// Every window operation may be called from any thread: it is carried out on the
// main thread, and the caller waits for it when it returns a value.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::app {

// One built-in asset, decompressed, as served to a page.
struct Asset {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

// The most a page call may hold, whole, and how deeply its JSON may nest: a call is a
// few numbers or a short text, and deeper values would be walked recursively.
inline constexpr std::size_t kMaxCallBytes = 256u << 10;
inline constexpr std::size_t kMaxCallDepth = 64;

// A page's call of one of the program's commands.
struct PageCall {
  std::string window;     // the calling window's label
  std::string command;    // the command name
  std::string arguments;  // a JSON object, as text
  // Answers the call once, from any thread: a JSON result (ok) or a rejection text.
  std::function<void(bool ok, const std::string& json_or_error)> reply;
};

struct WindowSettings {
  std::string label;
  std::string title;
  std::string page;         // asset path, e.g. "/index.html"
  std::string init_script;  // runs before the page's scripts, top frame only (may be empty)
  double width = 0;         // inner size, logical units
  double height = 0;
  bool always_on_top = true;
  bool skip_taskbar = true;
  bool focusable = true;    // may the window take the keyboard focus at all
  bool resizable = true;
};

struct Hooks {
  // Serves a built-in asset by exact path; nothing for a missing one.
  std::function<std::optional<Asset>(std::string_view path)> asset;
  // A page call; returns false when the command name is not the program's.
  std::function<bool(PageCall call)> page_call;
  // A window's page starts loading, the first time or again (a reload): what it listened
  // to is gone until the new page's scripts listen again. Main thread.
  std::function<void(const std::string& window)> page_loading;
  // A later launch of the program handed over its arguments and working directory.
  std::function<void(std::vector<std::string> args, std::string cwd)> second_instance;
  // Runs once on the main thread when the loop is ready and the configured windows
  // exist; a failure ends the process with its text.
  std::function<util::Result<void>()> setup;  // Result<void>: Xlib.h defines Status
  // This system has no engine to show the pages (Windows: no WebView2 runtime is
  // installed). Called once, on the main thread, before any window exists, so that the
  // program can tell the user; run() then returns 1. Unset: the windows are created
  // without their pages.
  std::function<void()> page_engine_missing;
};

struct AppConfig {
  std::string identifier;                 // the single-instance guard's identity
  std::vector<WindowSettings> windows;        // created hidden when the loop starts
  std::vector<std::string> args;          // this launch's command line
  // Where the page engine keeps its profile (Windows); empty: %LOCALAPPDATA%\Velorin\WebView2.
  std::filesystem::path page_data_folder;
};

// Runs the application: a second launch hands over and returns 0 before anything
// else exists; otherwise creates the configured windows, calls setup and runs the
// loop until quit(). Returns the exit code. Start failures end the process.
int run(const AppConfig& config, Hooks hooks);

// Ends the event loop (the process then exits with the code).
void quit(int exit_code);

// Runs the function on the main thread, later (or now when called from it and wait is true).
void run_on_main(std::function<void()> task, bool wait = false);

// Creates a page window; the error's text is the framework's (a log line).
util::Result<void> create_window(const WindowSettings& settings);

bool window_exists(const std::string& label);

// The native window handle (HWND on Windows, the X11 window id on Linux).
std::optional<std::uintptr_t> native_handle(const std::string& label);

void show(const std::string& label);
void hide(const std::string& label);
// Shows the window above all others without activating it.
void show_topmost(const std::string& label);
// Gives the window the keyboard focus.
void focus(const std::string& label);
bool is_visible(const std::string& label);

// Position and size in physical pixels (outer position = inner, the windows have no frame).
void set_position(const std::string& label, std::int32_t x, std::int32_t y);
void set_size(const std::string& label, std::int32_t width, std::int32_t height);
struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};
std::optional<Rect> window_rect(const std::string& label);

// While on, mouse input passes through the window to what lies below it.
void set_ignore_cursor_events(const std::string& label, bool ignore);

// Whether a compositing manager runs, so that the clear pixels of a window show what
// lies below it; without one they show black. Windows always composites.
bool compositing();
// Calls back on the main thread each time a compositing manager starts or stops (one
// watcher; a later call replaces it). Not called where compositing never changes.
void watch_compositing(std::function<void(bool compositing)> changed);
// Limits what shows of the window to these rectangles (logical units from its top-left);
// none: the whole window shows. Only for a desktop that does not composite; the mouse
// passes through what does not show.
void set_visible_area(const std::string& label, const std::optional<std::vector<Rect>>& area);

// The native style pass of the four windows: tool window that never takes
// activation (unless activatable), no caption or frame, excluded from screen
// captures. Fails when the capture exclusion failed (a label without a window succeeds).
util::Result<void> apply_desk_style(const std::string& label);
// Lets a styled window be activated again (the prompt).
void allow_activation(const std::string& label);

// Tells the user something and waits until they close the message (a message box; on
// Linux a dialog, or standard error without a display). Any thread.
void show_message(const std::string& title, const std::string& text);

// Delivers an event to every page (target empty) or to one window. The payload is
// compact JSON text; the caller has checked the name. Returns false when delivery failed.
bool emit(const std::string& event, const std::string& payload_json, const std::optional<std::string>& target);

}  // namespace platform::app
