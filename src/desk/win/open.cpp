#include "desk/win/open.h"

#include "i18n/i18n.h"
#include "log.h"
#include "platform/installed_apps.h"
#include "platform/shell.h"

namespace velorin::desk::win {

util::Status open_target(const std::string& target) {
  auto opened = platform::open_target(
      target, i18n::pick("Windows n'a pas pu l'ouvrir (code {})", "Windows couldn't open it (code {})"));
  if (opened) return {};
  return util::fail(std::string(i18n::pick("ouverture impossible : ", "couldn't open it: ")) + opened.error());
}

util::Status open_app(const std::string& id) {
  auto opened = platform::open_installed_app(
      id, i18n::pick("Windows n'a pas pu l'ouvrir (code {})", "Windows couldn't open it (code {})"));
  if (opened) return {};
  // The desktop's own words (GLib's, in English) are for the log.
  log::warn("application " + id + " non démarrée : " + opened.error());
  return util::fail(i18n::pick("ouverture impossible : l'application n'a pas pu démarrer",
                               "couldn't open it: the application didn't start"));
}

}  // namespace velorin::desk::win
