#include "lib/answers.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdint>
#include <utility>
#include <vector>

#include "account.h"
#include "agent/form.h"
#include "agent/snap.h"
#include "backend.h"
#include "brain/conversations.h"
#include "companion/companion.h"
#include "desk/win/capture.h"
#include "desk/win/desk_command.h"
#include "desk/win/input/callbacks.h"
#include "desk/win/open.h"
#include "http/http_agent.h"
#include "log.h"
#include "machine/executor.h"
#include "machine/gate.h"
#include "machine/journal.h"
#include "platform/app.h"
#include "platform/desktop.h"
#include "platform/screen.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/state.h"
#include "tray/tray.h"
#include "uia/snapshot.h"

namespace velorin::lib {
namespace {

void highlight(bool show, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  desk::win::send_command(desk_command::Highlight{show, x, y, w, h});
}

// The program's own bar and prompt, where a click would land on the program itself.
std::vector<desk::win::input::ScreenRect> own_windows() {
  std::vector<desk::win::input::ScreenRect> rects;
  for (const char* label : {"bar", "prompt"}) {
    if (!platform::app::is_visible(label)) continue;
    if (const auto r = platform::app::window_rect(label))
      rects.push_back({r->x, r->y, static_cast<std::int32_t>(std::int64_t{r->x} + r->width),
                       static_cast<std::int32_t>(std::int64_t{r->y} + r->height)});
  }
  return rects;
}

machine::DeskCallbacks desk_callbacks(const std::optional<agent::Shot>& shot) {
  machine::DeskCallbacks desk;
  desk.type_text = [](const std::string& text) { return desk::win::input::type_text(text); };
  desk.press_keys = [](const std::string& combo) { return desk::win::input::press_keys(combo); };
  desk.click = [frame = machine::capture_frame(shot)](double x, double y) {
    return desk::win::input::click_at(frame, x, y, own_windows);
  };
  desk.open = [](const std::string& target) { return desk::win::open_target(target); };
  desk.open_app = [](const std::string& id) { return desk::win::open_app(id); };
  return desk;
}

machine::GateSources gate_sources() {
  machine::GateSources sources;
  sources.last_undoable = []() -> std::optional<std::string> {
    auto entry = machine::last_undoable_entry();
    if (!entry) return std::nullopt;
    return std::move(entry->action);
  };
  return sources;
}

}  // namespace

namespace {

constexpr const char* kOwnWindows[] = {"overlay", "bar", "highlight", "prompt"};

// The windows hidden for a capture, until they are shown again.
std::mutex hidden_lock;
std::vector<std::string> hidden_windows;

// Our windows as the main loop sees them, read there in one go: each look from another
// thread waits for the loop, which may be busy with a page's frames.
struct OwnWindows {
  std::vector<std::uintptr_t> handles;
  std::vector<std::string> shown;
  std::vector<platform::ScreenArea> places;  // where each stood, shown or just hidden
};

// On the main loop.
OwnWindows own_windows_here() {
  OwnWindows own;
  for (const char* label : kOwnWindows) {
    if (const auto handle = platform::app::native_handle(label)) own.handles.push_back(*handle);
    if (platform::app::is_visible(label)) own.shown.emplace_back(label);
    if (const auto rect = platform::app::window_rect(label); rect && rect->width > 0 && rect->height > 0)
      own.places.push_back({rect->x, rect->y, rect->width, rect->height});
  }
  return own;
}

// The longest a question waits for our windows to be off the screen and the places they
// covered painted again; what is still missing then is masked in the picture.
constexpr auto kClearingLimit = std::chrono::milliseconds(2000);

std::string areas_text(const std::vector<platform::ScreenArea>& areas) {
  std::string text;
  for (const auto& a : areas) {
    if (!text.empty()) text += ", ";
    text += std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
            std::to_string(a.y);
  }
  return text;
}

}  // namespace

std::optional<std::uintptr_t> await_user_window() {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  std::vector<std::uintptr_t> handles;
  platform::app::run_on_main([&handles] { handles = own_windows_here().handles; }, true);
  for (;;) {
    // The prompt was hidden, and the user's window asked back to the front, before the
    // question was handed on: only the system's word is awaited.
    const auto front = platform::foreground_window();
    if (front && std::find(handles.begin(), handles.end(), *front) == handles.end()) return front;
    if (std::chrono::steady_clock::now() >= end) {
      log::warn("capture : la fenêtre de l'utilisateur n'a pas repris la main à temps");
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

util::Result<agent::Shot> capture_without_own_windows() {
  if (!platform::captures_show_program_windows()) return desk::win::capture_screen();
  // Every window of ours, shown or just hidden (the prompt the question was typed into): the
  // system says when each has left the screen and when what it covered is painted again.
  // They are listed and hidden in one visit to the main loop.
  OwnWindows own;
  platform::app::run_on_main(
      [&own] {
        own = own_windows_here();
        for (const auto& label : own.shown) platform::app::hide(label);
      },
      true);
  const auto left = platform::await_windows_gone(own.handles, own.places, kClearingLimit);
  if (!left.areas.empty())
    log::warn(std::string("capture : ") +
              (left.still_shown ? "nos fenêtres ne se sont pas cachées à temps"
                                : "l'écran n'a pas repeint à temps ce que couvraient nos fenêtres") +
              " : zone(s) masquée(s) dans l'image : " + areas_text(left.areas));
  auto shot = desk::win::capture_screen(left.areas);
  {
    std::lock_guard<std::mutex> guard(hidden_lock);
    for (auto& label : own.shown)
      if (label != "prompt" && std::find(hidden_windows.begin(), hidden_windows.end(), label) == hidden_windows.end())
        hidden_windows.push_back(std::move(label));
  }
  return shot;
}

void show_own_windows_again() {
  std::vector<std::string> hidden;
  {
    std::lock_guard<std::mutex> guard(hidden_lock);
    hidden.swap(hidden_windows);
  }
  if (hidden.empty()) return;
  // The prompt has done its work; the others come back as they were.
  platform::app::run_on_main(
      [hidden] {
        for (const auto& label : hidden) platform::app::show(label);
      },
      true);
}

agent::ScreenSnapshot screen_snapshot(std::optional<std::uintptr_t> window) {
  return uia::snapshot_foreground(window);
}

void fill_form(const shell_bridge::FormRequest& request) {
  const uia::UiSnapshot snapshot{.title = {}, .elements = request.elements, .has_password = false, .window = request.window};
  agent::fill_form(request.steps, snapshot, request.live.first, request.live.second.value_or(0),
                   request.button_offered);
}

namespace {

// The backend's word on an action in automatic mode: nothing when signed out or without
// a backend, else the reply body or the failure text.
std::optional<util::Result<std::string>> post_action_check(const std::string& body) {
  const auto token = account::session_token();
  const auto base = backend::base_url();
  if (!token || !base) return std::nullopt;
  http::Request request;
  request.method = "POST";
  request.url = *base + "/action-check";
  request.set_header("Authorization", "Bearer " + *token);
  request.set_header("Content-Type", "application/json");
  request.body = body;
  auto outcome = http::http_agent().send(std::move(request));
  if (!outcome.ok()) return util::Result<std::string>(util::fail(backend::error_message(outcome.failure())));
  return util::Result<std::string>(std::move(outcome->body));
}

void record_action_summary(const std::string& summary) {
  const std::string question = "(résultat des actions)";
  const auto conversation = brain::current_conversation(question);
  brain::record_exchange(conversation.first, question, summary);
}

}  // namespace

machine::ActionServices action_services() {
  return machine::ActionServices{
      .dismissed = [] { return shell_bridge::dismissed(); },
      .question_generation = [] { return shell_bridge::question_generation(); },
      .check = [](const agent::DeskAction& action,
                  const machine::ActionContext& context) { return machine::check_action(action, context, gate_sources()); },
      // A click lands in the screenshot of the run's answer.
      .execute = [](const agent::DeskAction& action,
                    const std::optional<agent::Shot>& shot) {
        return machine::execute(action, desk_callbacks(shot), machine::system_rules());
      },
      .auto_mode = [] { return tray::auto_mode(); },
      .post_action_check = post_action_check,
      .show =
          [](const std::string& text, const std::optional<machine::Confirm>& confirm,
             std::optional<brain::PointedAnswer>& pending, const std::optional<agent::Shot>& shot) {
            shell_bridge::show_in_bubble(pending, shot, text, confirm);
          },
      .await_choice = [] { return shell_bridge::await_choice(); },
      .outline =
          [](const std::optional<desk::win::input::ScreenRect>& r) {
            if (!r) return highlight(false, 0, 0, 0, 0);
            highlight(true, r->left, r->top, r->right - r->left, r->bottom - r->top);
          },
      .record_exchange = record_action_summary,
  };
}

util::Result<std::string> run_answer_actions(const shell_bridge::ActionRequest& request) {
  return machine::run_actions(machine::ActionRun{
      .actions = request.actions,
      .context = {request.title, request.program, request.task, request.with_screenshot},
      .shot = request.shot,
      .conversation = request.live.first ? request.live.second : std::nullopt,
      .generation = request.generation,
      .pending = request.answer,
  });
}

util::Result<guide::Look> guide_look() {
  // Not hidden for the picture as a question's windows are: the watch looks every few
  // seconds, and where the system cannot leave a window out of a capture the ghost would
  // blink each time.
  auto shot = desk::win::capture_screen();
  if (!shot) return std::move(shot).failure();
  guide::Look look;
  look.jpeg = shot->path;
  look.width = static_cast<std::int32_t>(shot->width);
  look.height = static_cast<std::int32_t>(shot->height);
  look.capture = *shot;
  return look;
}

void show_guide_step(const brain::PointedAnswer& answer, const guide::Look& look) {
  std::optional<agent::Shot> shot;
  if (const auto* taken = std::any_cast<agent::Shot>(&look.capture)) shot = *taken;
  shell_bridge::question_services().get().show(answer, shot, std::nullopt);
  if (shot)
    agent::snap_point(answer, *shot, {}, std::nullopt,
                      [](const agent::DeskRect& rect) { highlight(true, rect.x, rect.y, rect.w, rect.h); });
}

}  // namespace velorin::lib
