#pragma once
// Power saver: the user's tray choice or the system's battery saver halves the
// overlay's frame rates.
#include <optional>

namespace velorin::power {

// The tray choice, restored from the "power-saver" marker at start.
bool saver_menu();
void set_saver_menu(bool on);
// The system's battery saver, written by the watcher (and by tests).
bool saver_windows();
void set_saver_windows(bool on);

// What the pages see: either flag.
bool effective();

// One reading of the battery-saver watcher. Keeps the previous reading; logs and
// emits "power-saver" on the first successful reading and on every change.
class BatteryWatcher {
 public:
  // reading: the battery saver's state, or nothing when it could not be read.
  void step(std::optional<bool> reading);

 private:
  std::optional<bool> previous_;
};

// Body of the battery_watcher thread: a reading every 30 s, forever.
[[noreturn]] void watch_battery_saver();

}  // namespace velorin::power
