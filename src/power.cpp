#include "power.h"

#include <chrono>

#include "log.h"
#include "platform/clock.h"
#include "platform/power.h"
#include "shell_bridge/events.h"

namespace velorin::power {

std::atomic<bool> saver_menu{false};
std::atomic<bool> saver_windows{false};

bool effective() { return saver_menu.load() || saver_windows.load(); }

void BatteryWatcher::step(std::optional<bool> reading) {
  if (!reading) {
    if (!previous_) {
      log::warn("état de la batterie indisponible");
      previous_ = false;
    }
    return;
  }
  const bool on = *reading;
  if (previous_ && *previous_ == on) return;
  log::info(std::string("économiseur de batterie de Windows : ") + (on ? "activé" : "désactivé"));
  // Store our flag before reading the other one, so that a tray change at the same
  // moment is seen by at least one of the two emitters.
  saver_windows.store(on);
  shell_bridge::emit_flag("power-saver", effective());
  previous_ = on;
}

void watch_battery_saver() {
  BatteryWatcher watcher;
  for (;;) {
    watcher.step(platform::battery_saver_on());
    platform::precise_sleep(std::chrono::seconds(30));
  }
}

}  // namespace velorin::power
