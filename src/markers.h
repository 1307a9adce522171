#pragma once
// On/off settings kept as empty marker files in the roaming data folder
// ("power-saver", "auto-mode", "autostart-initialized", "onboarded").
#include <string>

namespace velorin::markers {

// On when an entry of that name exists (whatever its kind or content); a failed lookup is off.
bool is_on(const std::string& name);

// On writes an empty file, creating the folder; off deletes it. Errors are ignored.
void set(const std::string& name, bool on);

}  // namespace velorin::markers
