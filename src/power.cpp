#include "power.h"

#include <atomic>
#include <chrono>

#include "log.h"
#include "page_events/page_events.h"
#include "platform/clock.h"
#include "platform/power.h"

namespace velorin::power {

namespace {

std::atomic<bool> menu_flag{false};
std::atomic<bool> windows_flag{false};

}  // namespace

bool saver_menu() { return menu_flag.load(); }
void set_saver_menu(bool on) { menu_flag.store(on); }
bool saver_windows() { return windows_flag.load(); }
void set_saver_windows(bool on) { windows_flag.store(on); }

bool effective() { return menu_flag.load() || windows_flag.load(); }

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
  windows_flag.store(on);
  page_events::emit(page_events::Id::power_saver, effective());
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
