#include "autostart.h"

#include "log.h"
#include "platform/autostart.h"
#include "platform/env.h"

namespace velorin::autostart {

bool is_enabled() { return platform::autostart::is_enabled(); }

bool set(bool on) { return set(on, platform::executable_path()); }

bool set(bool on, const std::optional<std::filesystem::path>& executable) {
  if (on && !executable) {
    log::warn("lancement au démarrage impossible : chemin du programme inconnu, rien n'est écrit");
    return is_enabled();
  }
  const auto done = on ? platform::autostart::enable(*executable) : platform::autostart::disable();
  if (!done) log::warn(std::string("lancement au démarrage : ") + done.error());
  return is_enabled();
}

}  // namespace velorin::autostart
