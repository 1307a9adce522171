#include "lib/wiring.h"

#include <atomic>
#include <any>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <string>

#include <nlohmann/json.hpp>

#include "account.h"
#include "agent/turn.h"
#include "agent/form.h"
#include "autostart.h"
#include "companion/companion.h"
#include "desk/win/capture.h"
#include "desk/win/desk_command.h"
#include "desk/win/monitors.h"
#include "desk/win/overlay_shape.h"
#include "desk/win/services.h"
#include "guide.h"
#include "http/http_agent.h"
#include "i18n/i18n.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "lib/answers.h"
#include "lib/commands.h"
#include "log.h"
#include "machine/executor.h"
#include "machine/open.h"
#include "markers.h"
#include "platform/app.h"
#include "platform/desktop.h"
#include "platform/screen.h"
#include "power.h"
#include "shell_bridge/desk_events.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/events.h"
#include "shell_bridge/notices.h"
#include "shell_bridge/question.h"
#include "shell_bridge/services.h"
#include "shell_bridge/sign_in.h"
#include "shell_bridge/state.h"
#include "shell_bridge/visibility.h"
#include "tray/tray.h"
#include "update/status.h"
#include "util/threads.h"
#include "voice/speech.h"
#include "voice/voice.h"

namespace velorin::lib {
namespace {

void show_text(const std::string& text) { companion::show_text(text); }

// A line said at start must wait for the overlay page to listen, and on the first run
// for the intro to end, or it would be lost or talked over. Bounded: a ghost hidden at
// start postpones the intro, and the line is said anyway.
void say_once_heard(std::string text, std::string log_line) {
  util::spawn("tray_notice", [text = std::move(text), log_line = std::move(log_line)] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const auto heard = [] { return overlay_ready() && !intro::playing() && markers::is_on("onboarded"); };
    while (!heard() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log::info(log_line);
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
  s.undo_last_action = [] { show_text(machine::undo_from_tray(machine::system_rules())); };
  s.latest_links = [] { return update::latest_links(); };
  s.autostart_enabled = [] { return autostart::is_enabled(); };
  s.autostart_set = [](bool on) { return autostart::set(on); };
  // No thread is asked to stop: the process ends here, without running the static
  // destructors that threads still in flight may be using.
  s.quit = [] { std::_Exit(0); };
  s.tell_no_tray = [](const std::string& text) {
    say_once_heard(text, "pas de zone de notification : le velorin le dit dans la bulle");
  };
  return s;
}

shell_bridge::QuestionServices road_services() {
  shell_bridge::QuestionServices s = shell_bridge::question_services().defaults();
  s.question_generation = [] { return shell_bridge::question_generation(); };
  s.next_question_generation = [] { return shell_bridge::next_question_generation(); };
  s.dismissed = [] { return shell_bridge::dismissed(); };
  s.set_dismissed = [](bool away) { shell_bridge::set_dismissed(away); };
  s.send_away = [] { shell_bridge::send_away(); };
  s.bring_back = [] {
    shell_bridge::touch_activity();
    shell_bridge::next_visibility_generation();
    shell_bridge::set_ghost_shown(true);
  };
  s.cut_intro = [] { intro::stop(); };
  s.stop_speaking = [] { voice::stop_speaking(); };
  s.hide_outline = [] { desk::win::send_command(desk_command::Highlight{false, 0, 0, 0, 0}); };
  s.guide_mode = [] { return tray::guide_mode(); };
  // The window the question is about, as it was in front once the prompt had gone: the
  // walk of its controls reads that window, whichever has the focus by the time it runs.
  const auto asked_about = std::make_shared<std::atomic<std::uintptr_t>>(0);
  s.await_user_window = [asked_about] { asked_about->store(await_user_window().value_or(0)); };
  s.capture_screen = [] { return capture_without_own_windows(); };
  s.after_capture = [] { show_own_windows_again(); };
  s.snapshot = [asked_about] {
    const std::uintptr_t window = asked_about->load();
    return screen_snapshot(window != 0 ? std::optional<std::uintptr_t>(window) : std::nullopt);
  };
  s.window_frame = []() -> std::optional<shell_bridge::PhysicalFrame> {
    const auto handle = platform::foreground_window();
    const auto window = handle ? platform::window_details(*handle) : std::nullopt;
    if (!window || !window->frame) return std::nullopt;
    const auto& f = *window->frame;
    return shell_bridge::PhysicalFrame{f.x, f.y, static_cast<std::int32_t>(std::int64_t{f.x} + f.width),
                                       static_cast<std::int32_t>(std::int64_t{f.y} + f.height)};
  };
  s.monitor_at = [](std::int32_t x, std::int32_t y) -> std::optional<shell_bridge::MonitorPlace> {
    const auto monitor = desk::win::monitor_at_physical(x, y);
    return shell_bridge::MonitorPlace{monitor.left, monitor.top, monitor.scale};
  };
  s.foreground_window = [] {
    auto info = desk::win::foreground_window_info();
    return std::make_pair(std::move(info.title), std::move(info.program));
  };
  // The answer through companion::show and a failure as "answer" with {"error"}: the
  // road's own defaults (show, show_error) are already those.
  s.outline = [](const agent::DeskRect& rect) {
    desk::win::send_command(desk_command::Highlight{true, rect.x, rect.y, rect.w, rect.h});
  };
  // A spoken question's answer is read aloud on a thread of its own.
  s.speak = [](const std::string& text) { util::spawn("speech", [text] { voice::speak_thread(text); }); };
  s.form_approved = [](bool live, std::optional<std::uint64_t> id) { return id && agent::form_approved(live, *id); };
  s.fill_form = [](const shell_bridge::FormRequest& request) { fill_form(request); };
  s.start_watch = [] { guide::start_watch(); };
  s.run_actions = [](const shell_bridge::ActionRequest& request) { return run_answer_actions(request); };
  return s;
}

guide::WatchServices guide_services() {
  guide::WatchServices s = guide::services().defaults();
  s.guide_on = [] { return tray::guide_mode(); };
  s.generation = [] { return shell_bridge::question_generation(); };
  s.bump_generation = [] { return shell_bridge::next_question_generation(); };
  s.capture = [] { return guide_look(); };
  s.show = show_guide_step;
  return s;
}

agent::FormServices form_services() {
  agent::FormServices s = agent::form_services().defaults();
  s.show = [](const std::string& text, const std::optional<std::string>& confirm) {
    companion::show(Reply{text, std::nullopt}, std::nullopt, confirm);
  };
  s.await_yes = [] { return shell_bridge::await_choice() != shell_bridge::BubbleChoice::No; };
  s.start_guide = [] { guide::start_watch(); };
  return s;
}

}  // namespace

void tell_no_compositor() {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  say_once_heard(i18n::pick("Aucun compositeur ne tourne : je m'affiche dans un carré noir au lieu d'être "
                            "transparent. Un compositeur (xcompmgr, picom ou celui de ton gestionnaire de fenêtres) "
                            "me rend ma transparence.",
                            "No compositor is running, so I show in a black square instead of being see-through. A "
                            "compositor (xcompmgr, picom or your window manager's own) gives me my transparency."),
                 "pas de compositeur : le velorin le dit dans la bulle");
}

void wire() {
  http::services().install({[] { (void)update::on_too_old(); }});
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
      [] { shell_bridge::supersede_question(); },
  });
  voice::services().install({
      [] { shell_bridge::touch_activity(); },
      [] { intro::stop(); },
      show_text,
      [](const std::string& transcript) { shell_bridge::submit_question(transcript, true); },
  });
  machine::open_services().install({show_text});
  companion::services().install({
      [] { shell_bridge::touch_activity(); },
      [] { tray::refresh_recent_menu(); },
  });
  shell_bridge::services().install({
      [](bool shown) { tray::show_toggle_state(shown); },
      [] { intro::stop(); },
      [] { return intro::playing(); },
  });
  tray::services().install(tray_services());
  agent::services().install({
      {},  // the brain the user chose
      [](const std::optional<std::string>& mood) { companion::set_mood(mood); },
      [](const std::string& text) { shell_bridge::emit_text("partial", text); },
  });
  shell_bridge::question_services().install(road_services());
  guide::services().install(guide_services());
  agent::form_services().install(form_services());
  machine::services().install(action_services());
}

}  // namespace velorin::lib
