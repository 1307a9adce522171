/*
 * Shows and hides the ghost's window and keeps the tray item in step. Sending it away silences
 * speech, stops running work through the question counter, clears the desk and starts a timer that
 * brings it back.
 */
#include "shell_bridge/visibility.h"

#include "desk/win/desk_command.h"
#include "desk/win/windows.h"
#include "page_events/page_events.h"
#include "platform/app.h"
#include "shell_bridge/services.h"
#include "shell_bridge/state.h"
#include "util/threads.h"
#include "voice/voice.h"

namespace velorin::shell_bridge {

bool overlay_visible() {
  const auto overlay = desk::win::window("overlay");
  return overlay && platform::app::is_visible(overlay->label);
}

void set_ghost_shown(bool shown) {
  if (const auto overlay = desk::win::window("overlay")) {
    if (shown) {
      desk::win::show_topmost(*overlay);
    } else {
      desk::win::hide_window("overlay");
    }
  }
  services().get().show_toggle_state(shown);
}

void send_away() {
  voice::stop_speaking();
  next_question_generation();
  set_dismissed(true);
  desk::win::send_command(desk_command::Highlight{false, 0, 0, 0, 0});
  desk::win::send_command(desk_command::Bar{});
  page_events::emit(page_events::Id::feedback, "close");
  // The number is taken for this hide; any later bump makes the timer's call do nothing.
  const std::uint64_t generation = next_visibility_generation();
  set_ghost_shown(false);
  util::after("reshow_timer", kReshowAfter, [generation] { reshow_if_unchanged(generation); });
}

void reshow_if_unchanged(std::uint64_t generation) {
  // Check and bump are one atomic step, so one number can bring the ghost back once at most.
  if (next_visibility_generation_if(generation)) set_ghost_shown(true);
}

}  // namespace velorin::shell_bridge
