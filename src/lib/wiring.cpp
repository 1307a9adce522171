#include "lib/wiring.h"

#include <any>
#include <atomic>
#include <memory>
#include <mutex>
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
#include "desk/win/desk_command.h"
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
#include "page_events/page_events.h"
#include "platform/app.h"
#include "platform/screen.h"
#include "power.h"
#include "shell_bridge/desk_events.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/notices.h"
#include "shell_bridge/question.h"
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

void show_text(const std::string& text) { companion::show_text(text); }

// A notice given at start must wait for the overlay page to listen, and on the first run
// for the intro to end, or it would be lost or talked over. Bounded: a ghost hidden at
// start postpones the intro, and the line is said anyway.
void say_once_heard(std::string text, std::string log_line) {
  util::spawn("tray_notice", [text = std::move(text), log_line = std::move(log_line)] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const auto heard = [] { return overlay_ready() && !intro::playing() && markers::is_on("onboarded"); };
    while (!heard() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One at a time: the no-tray and no-compositor notices come together at start, and
    // the second would cut the first before it could be read.
    static std::mutex one_at_a_time;
    std::lock_guard<std::mutex> guard(one_at_a_time);
    log::info(log_line);
    shell_bridge::tell(text);
    std::this_thread::sleep_for(shell_bridge::kNoticeShown);
  });
}

void open_prompt(const std::string& hint, const std::string& mode) {
  desk::win::send_command(desk_command::Prompt{hint, mode});
}

tray::Services tray_services() {
  return tray::Services{
      .french = i18n::is_french(),
      .spawn = [](std::function<void()> body) { util::spawn("tray_task", std::move(body)); },
      .overlay_visible = [] { return shell_bridge::overlay_visible(); },
      .send_away = [] { shell_bridge::send_away(); },
      .set_ghost_shown = [](bool shown) { shell_bridge::set_ghost_shown(shown); },
      .intro_replay = [](std::uint64_t generation) { intro::replay(generation); },
      .toggle_session = [] { account::toggle_session(); },
      .account_info = [] { account::account_info(); },
      .open_log = [] { shell_bridge::open_log(); },
      .open_account_page = [] { shell_bridge::open_account_page(); },
      .open_link = [](std::string link) { shell_bridge::open_link(std::move(link)); },
      .open_path = [](std::string path) { machine::open_path_logged(path); },
      .undo_last_action = [] { show_text(machine::undo_from_tray(machine::system_rules())); },
      .latest_links = [] { return update::latest_links(); },
      .autostart_enabled = [] { return autostart::is_enabled(); },
      .autostart_set = [](bool on) { return autostart::set(on); },
      // No thread is asked to stop: the process ends here, without running the static
      // destructors that threads still in flight may be using.
      .quit = [] { std::_Exit(0); },
      .tell_no_tray =
          [](const std::string& text) {
            say_once_heard(text, "pas de zone de notification : le velorin le dit dans la bulle");
          },
  };
}

// The road's own defaults reach everything below it (the brain, the desk, the bubble,
// speech, the guide watcher); only what lies above shell_bridge is put in here.
shell_bridge::QuestionServices road_services() {
  // The window the question is about, as it was in front once the prompt had gone: the
  // walk of its controls reads that window, whichever has the focus by the time it runs.
  const auto asked_about = std::make_shared<std::atomic<std::uintptr_t>>(0);
  return shell_bridge::QuestionServices{
      .cut_intro = [] { intro::stop(); },
      .guide_mode = [] { return tray::guide_mode(); },
      .await_user_window = [asked_about] { asked_about->store(await_user_window().value_or(0)); },
      .capture_screen = [] { return capture_without_own_windows(); },
      .after_capture = [] { show_own_windows_again(); },
      .snapshot =
          [asked_about] {
            const std::uintptr_t window = asked_about->load();
            return screen_snapshot(window != 0 ? std::optional<std::uintptr_t>(window) : std::nullopt);
          },
      .run_actions = [](const shell_bridge::ActionRequest& request) { return run_answer_actions(request); },
      .fill_form = [](const shell_bridge::FormRequest& request) { fill_form(request); },
  };
}

guide::WatchServices guide_services() {
  return guide::WatchServices{
      .guide_on = [] { return tray::guide_mode(); },
      .generation = [] { return shell_bridge::question_generation(); },
      .bump_generation = [] { return shell_bridge::next_question_generation(); },
      .capture = [] { return guide_look(); },
      .show = show_guide_step,
  };
}

agent::FormServices form_services() {
  return agent::FormServices{
      .show =
          [](const std::string& text, const std::optional<std::string>& confirm) {
            companion::show(Reply{text, std::nullopt}, std::nullopt, confirm);
          },
      .await_yes = [] { return shell_bridge::await_choice() != shell_bridge::Choice::no; },
      .start_guide = [] { guide::start_watch(); },
  };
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
  http::services().install(http::Services{.on_too_old = [] { (void)update::on_too_old(); }});
  account::services().install(account::Services{
      .show_text = show_text,
      .open_prompt = open_prompt,
      .code_prompt = [] { return shell_bridge::code_prompt(); },
      .set_session_item_text = [](const std::string& text) { tray::set_session_item_text(text); },
  });
  update::services().install(update::Services{
      .wait_quiet_moment = [] { shell_bridge::wait_quiet_moment(); },
      .say_with_link =
          [](const std::string& text, const std::optional<std::string>& link, const std::string& button) {
            shell_bridge::say_with_link(text, link, button);
          },
      .set_mood = [](const std::optional<std::string>& mood) { companion::set_mood(mood); },
      .remove_menu_item = [](const std::string& id) { tray::remove_update_item(id); },
      .set_menu_item_text = [](const std::string& id, const std::string& text) { tray::set_update_item_text(id, text); },
      .insert_menu_item = [](const std::string& id, int position) { tray::insert_update_item(id, position); },
  });
  desk::win::services().install(desk::win::Services{
      .handle_event = [](const DeskEvent& event) { shell_bridge::handle_desk_event(event); },
      .question_posted = [] { shell_bridge::supersede_question(); },
  });
  voice::services().install(voice::Services{
      .touch_activity = [] { shell_bridge::touch_activity(); },
      .stop_intro = [] { intro::stop(); },
      .show_bubble = show_text,
      .submit_spoken_question = [](const std::string& transcript) { shell_bridge::submit_question(transcript, true); },
  });
  machine::open_services().install(machine::OpenServices{.show_text = show_text});
  companion::services().install(companion::Services{
      .touch_activity = [] { shell_bridge::touch_activity(); },
      .after_bubble = [] { tray::refresh_recent_menu(); },
  });
  shell_bridge::services().install(shell_bridge::Services{
      .show_toggle_state = [](bool shown) { tray::show_toggle_state(shown); },
      .stop_intro = [] { intro::stop(); },
      .intro_playing = [] { return intro::playing(); },
  });
  tray::services().install(tray_services());
  agent::services().install(agent::TurnServices{
      .set_mood = [](const std::optional<std::string>& mood) { companion::set_mood(mood); },
      .send_partial = [](const std::string& text) { page_events::emit(page_events::Id::partial, text); },
  });
  shell_bridge::question_services().install(road_services());
  // From the start, so that the first question knows when the prompt has left the screen.
  platform::watch_screen();
  guide::services().install(guide_services());
  agent::form_services().install(form_services());
  machine::services().install(action_services());
}

}  // namespace velorin::lib
