#include "lib/wiring.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <string>

#include <nlohmann/json.hpp>

#include "account.h"
#include "autostart.h"
#include "companion/companion.h"
#include "desk/win/desk_command.h"
#include "desk/win/services.h"
#include "http/http_agent.h"
#include "i18n/i18n.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "lib/commands.h"
#include "log.h"
#include "markers.h"
#include "machine/open.h"
#include "platform/app.h"
#include "power.h"
#include "shell_bridge/desk_events.h"
#include "shell_bridge/events.h"
#include "shell_bridge/notices.h"
#include "shell_bridge/services.h"
#include "shell_bridge/sign_in.h"
#include "shell_bridge/state.h"
#include "shell_bridge/visibility.h"
#include "tray/tray.h"
#include "update/status.h"
#include "util/threads.h"
#include "voice/voice.h"

namespace velorin::lib {
namespace {

using Emit = std::function<void(const std::string& event, const nlohmann::json& payload)>;

// Event names the pages may receive: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Every module that sends events to the pages sends them through the one sender.
Emit to_every_page() {
  return [](const std::string& event, const nlohmann::json& payload) { shell_bridge::emit_json(event, payload); };
}

void show_text(const std::string& text) { companion::show_text(text); }

// A line said at start must wait for the overlay page to listen, and on the first run
// for the intro to end, or it would be lost or talked over. Bounded: a ghost hidden at
// start postpones the intro, and the line is said anyway.
void say_once_heard(std::string text) {
  util::spawn("tray_notice", [text = std::move(text)] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const auto heard = [] { return overlay_ready() && !intro::playing.load() && markers::is_on("onboarded"); };
    while (!heard() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log::info("pas de zone de notification : le velorin le dit dans la bulle");
    show_text(text);
  });
}

void open_prompt(const std::string& hint, const std::string& mode) {
  desk::win::send_command(desk_command::Prompt{hint, mode});
}

tray::Services tray_services() {
  tray::Services s;
  s.french = i18n::is_french();
  s.spawn = [](std::function<void()> body) { util::spawn("tray_task", std::move(body)); };
  s.overlay_visible = [] { return shell_bridge::overlay_visible(); };
  s.send_away = [] { shell_bridge::send_away(); };
  s.set_ghost_shown = [](bool shown) { shell_bridge::set_ghost_shown(shown); };
  s.intro_replay = [](std::uint64_t generation) { intro::replay(generation); };
  s.toggle_session = [] { account::toggle_session(); };
  s.account_info = [] { account::account_info(); };
  s.open_log = [] { shell_bridge::open_log(); };
  s.open_account_page = [] { shell_bridge::open_account_page(); };
  s.open_link = [](std::string link) { shell_bridge::open_link(std::move(link)); };
  s.open_path = [](std::string path) { machine::open_path_logged(path); };
  s.latest_links = [] { return update::latest_links(); };
  s.autostart_enabled = [] { return autostart::is_enabled(); };
  s.autostart_set = [](bool on) { return autostart::set(on); };
  s.emit = to_every_page();
  // No thread is asked to stop: the process ends here, without running the static
  // destructors that threads still in flight may be using.
  s.quit = [] { std::_Exit(0); };
  s.tell_no_tray = [](const std::string& text) { say_once_heard(text); };
  return s;
}

}  // namespace

void wire() {
  http::services().install({[] { update::on_too_old(); }});
  power::services().install({to_every_page()});
  account::services().install({
      show_text,
      open_prompt,
      [] { return shell_bridge::code_prompt(); },
      [](const std::string& text) { tray::set_session_item_text(text); },
  });
  update::services().install({
      [] { shell_bridge::wait_quiet_moment(); },
      [](const std::string& text, const std::optional<std::string>& link, const std::string& button) {
        shell_bridge::say_with_link(text, link, button);
      },
      [](const std::optional<std::string>& mood) { companion::set_mood(mood); },
      [](const std::string& id) { tray::remove_update_item(id); },
      [](const std::string& id, const std::string& text) { tray::set_update_item_text(id, text); },
      [](const std::string& id, int position) { tray::insert_update_item(id, position); },
  });
  desk::win::services().install({
      [](const DeskEvent& event) { shell_bridge::handle_desk_event(event); },
      to_every_page(),
  });
  voice::services().install({to_every_page()});
  machine::services().install({show_text});
  companion::services().install({
      to_every_page(),
      [] { shell_bridge::touch_activity(); },
      [] { tray::refresh_recent_menu(); },
  });
  shell_bridge::services().install({
      [](const std::string& event, const nlohmann::json& payload, const std::optional<std::string>& target) {
        if (!valid_event_name(event)) return;
        platform::app::emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), target);
      },
      [](bool shown) { tray::show_toggle_state(shown); },
      [] { intro::stop(); },
      [] { return intro::playing.load(); },
  });
  tray::services().install(tray_services());
}

}  // namespace velorin::lib
