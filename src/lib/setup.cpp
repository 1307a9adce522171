// The start sequence, run once on the main thread when the event loop is ready.
#include <initializer_list>
#include <memory>

#include "autostart.h"
#include "backend.h"
#include "brain/ask.h"
#include "desk/win/desk_command.h"
#include "desk/win/desk_event.h"
#include "desk/win/monitors.h"
#include "desk/win/overlay_shape.h"
#include "desk/win/trackers.h"
#include "desk/win/windows.h"
#include "desk/win/prompt.h"
#include "desk/win/shortcuts.h"
#include "intro/intro.h"
#include "update/status.h"
#include "lib/commands.h"
#include "lib/context.h"
#include "lib/run.h"
#include "lib/wiring.h"
#include "log.h"
#include "markers.h"
#include "paths.h"
#include "platform/app.h"
#include "platform/monitors.h"
#include "power.h"
#include "sys/windows/apps.h"
#include "tray/tray.h"
#include "util/threads.h"

namespace velorin::lib {
namespace {

std::shared_ptr<desk::win::EventQueue> spawn_desk_worker() {
  auto queue = std::make_shared<desk::win::EventQueue>();
  util::spawn("desk_event_worker", [queue] { desk::win::event_worker_loop(queue); });
  return queue;
}

void build_small_windows() {
  const struct {
    const char* label;
    double width, height;
  } windows[] = {{"prompt", desk::win::kPromptWidth, desk::win::kPromptHeight}, {"bar", 520, 60}, {"highlight", 120, 48}};
  for (const auto& w : windows) {
    if (const auto created = platform::app::create_window(ui_window_settings(w.label, w.width, w.height)); !created) {
      log::warn("fenêtres de l'interface impossibles : " + created.error());
      return;
    }
  }
}

void style_windows(std::initializer_list<const char*> labels) {
  for (const char* label : labels) {
    if (!desk::win::window(label) || !platform::app::native_handle(label)) continue;
    if (const auto styled = platform::app::apply_desk_style(label); !styled)
      log::warn(std::string("fenêtre ") + label + " visible sur les captures : " + styled.error());
  }
}

// The overlay's first placement: its centre point under the mouse cursor.
void place_overlay_at_cursor() {
  const auto overlay = desk::win::window("overlay");
  if (!overlay) return;
  platform::app::set_ignore_cursor_events(overlay->label, true);
  const platform::Point cursor = platform::cursor_position().value_or(platform::Point{});
  const desk::win::Monitor monitor = desk::win::monitor_at_physical(cursor.x, cursor.y);
  const platform::Point desk = desk::win::physical_to_desk(monitor, cursor.x, cursor.y);
  (void)desk::win::place_overlay(static_cast<std::int32_t>(std::int64_t{desk.x} - desk::win::kOverlayCentreX),
                                 static_cast<std::int32_t>(std::int64_t{desk.y} - desk::win::kOverlayCentreY));
  desk::win::show_topmost(*overlay);
}

// Without a compositing manager the overlay is cut down to the ghost and its bubble, and
// the user hears once why; a compositor started or stopped later is followed.
void follow_compositor() {
  const bool compositing = platform::app::compositing();
  desk::win::set_compositing(compositing);
  if (!compositing) {
    log::info("pas de compositeur : le velorin s'affiche dans un carré noir");
    tell_no_compositor();
  }
  platform::app::watch_compositing([](bool on) {
    log::info(on ? "compositeur démarré" : "compositeur arrêté");
    desk::win::set_compositing(on);
    if (!on) tell_no_compositor();
  });
}

}  // namespace

void spawn_desk() {
  desk::win::mark_started();
  follow_compositor();
  build_small_windows();
  style_windows({"overlay", "bar", "highlight", "prompt"});
  // The outline marks what the user is to click: the click goes to what it marks.
  if (desk::win::window("highlight")) platform::app::set_ignore_cursor_events("highlight", true);
  place_overlay_at_cursor();
  if (desk::win::window("prompt") && platform::app::native_handle("prompt")) platform::app::allow_activation("prompt");
  desk::win::register_shortcuts();
  // The menu's show/hide item was titled before the shortcuts were taken: it names the
  // combination that works (the ghost is shown by now).
  tray::show_toggle_state(true);
  // The installed apps are loaded ahead of need: the gate only reads what is already there.
  util::spawn("start_apps", [] { sys::windows::refresh_start_apps(); });
  auto question = spawn_desk_worker();
  auto voice = spawn_desk_worker();
  auto sign_in = spawn_desk_worker();
  desk::win::set_event_workers(question, voice, sign_in);
  util::spawn("desk_command_loop", [] { desk::win::command_loop(); });
  util::spawn("cursor_tracker", [] { desk::win::track_cursor(); });
  util::spawn("fullscreen_watcher", [] { desk::win::watch_fullscreen(); });
  log::info("bureau Windows prêt");
}

util::Status setup() {
  // The program's two folders are the user's alone, from the first start on, even
  // before anything is saved in them (earlier versions left them open to others).
  paths::prepare_folder(paths::local_dir());
  paths::prepare_folder(paths::roaming_dir());
  log::info(std::string("démarrage Velorin ") + kVersion + ", backend " + backend::start_line_text() +
            ", chemin des questions : " + brain::brain_name());
  power::set_saver_menu(markers::is_on("power-saver"));
  util::spawn("battery_watcher", [] { power::watch_battery_saver(); });
  if (!markers::is_on("autostart-initialized")) {
    autostart::set(true);
    markers::set("autostart-initialized", true);
  }
  if (const auto made = tray::create(); !made) return util::fail("tray: " + made.error());
  update::set_app_ready();
  util::spawn("update_loop", [] { update::run_update_loop(); });
  // Every window is made, styled and placed before the loop runs again, so the shortcuts
  // work from the moment the ghost shows.
  spawn_desk();
  if (!markers::is_on("onboarded")) util::spawn("onboarding_intro", [] { intro::run_first_time(); });
  return {};
}

}  // namespace velorin::lib
