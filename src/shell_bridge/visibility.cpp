#include "shell_bridge/visibility.h"

#include <thread>

#include "desk/win/desk_command.h"
#include "desk/win/windows.h"
#include "i18n/i18n.h"
#include "lib/fatal.h"
#include "lib/state.h"
#include "platform/app.h"
#include "shell_bridge/events.h"
#include "shell_bridge/state.h"
#include "tray/items.h"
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
  const auto item = lib::managed_state().try_get<tray::ToggleItem>();
  if (!item || !item->set_text) return;
  item->set_text(shown ? i18n::pick("Masquer le velorin (Windows + Alt + H)", "Hide the ghost (Windows + Alt + H)")
                       : i18n::pick("Afficher le velorin (Windows + Alt + H)", "Show the ghost (Windows + Alt + H)"));
}

void send_away() {
  voice::stop_speaking();
  question_generation.fetch_add(1);
  dismissed.store(true);
  desk::win::send_command(desk_command::Highlight{false, 0, 0, 0, 0});
  desk::win::send_command(desk_command::Bar{});
  emit_text("feedback", "close");
  const std::uint64_t generation = visibility_generation.fetch_add(1) + 1;
  set_ghost_shown(false);
  try {
    std::thread([generation] { reshow_later(generation); }).detach();
  } catch (const std::system_error&) {
    lib::fatal("failed to spawn reshow_timer thread");
  }
}

void reshow_later(std::uint64_t generation, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  std::uint64_t expected = generation;
  if (visibility_generation.compare_exchange_strong(expected, generation + 1)) set_ghost_shown(true);
}

}  // namespace velorin::shell_bridge
