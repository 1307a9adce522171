#include "desk/win/open.h"

#include "i18n/i18n.h"
#include "log.h"
#include "platform/installed_apps.h"
#include "platform/shell.h"

namespace velorin::desk::win {

namespace {

const char* code_text() { return i18n::pick("Windows n'a pas pu l'ouvrir (code {})", "Windows couldn't open it (code {})"); }

}  // namespace

std::string open_failed_text(const std::string& system_words) {
  return std::string(i18n::pick("ouverture impossible : ", "couldn't open it: ")) + system_words;
}

util::Status open_target(const std::string& target) {
  auto opened = platform::open_target(target, code_text());
  if (opened) return {};
  return util::fail(open_failed_text(opened.error()));
}

util::Status open_app(const std::string& id) {
  auto opened = platform::open_installed_app(id, code_text());
  if (opened) return {};
  log::warn("application " + id + " non démarrée : " + opened.error());
#ifdef _WIN32
  // The shell's code, inside the words of any opening.
  return util::fail(open_failed_text(opened.error()));
#else
  // The desktop's own words (GLib's, in English) are for the log.
  return util::fail(i18n::pick("ouverture impossible : l'application n'a pas pu démarrer",
                               "couldn't open it: the application didn't start"));
#endif
}

}  // namespace velorin::desk::win
