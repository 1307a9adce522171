#include "autostart.h"

#include "platform/autostart.h"
#include "platform/env.h"

namespace velorin::autostart {

bool is_enabled() { return platform::autostart::is_enabled(); }

bool set(bool on) { return set(on, platform::executable_path()); }

bool set(bool on, const std::optional<std::filesystem::path>& executable) {
  // Nothing is logged either way: the caller shows the state read back, which is the
  // whole story. Without the program's path no entry is written (one would start nothing).
  if (on && executable) (void)platform::autostart::enable(*executable);
  if (!on) (void)platform::autostart::disable();
  return is_enabled();
}

}  // namespace velorin::autostart
