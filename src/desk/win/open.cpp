#include "desk/win/open.h"

#include "i18n/i18n.h"
#include "log.h"
#include "platform/installed_apps.h"
#include "platform/shell.h"
#include "util/text.h"

namespace velorin::desk::win {

namespace {

// The failure in the user's words, its facts kept.
util::Error in_words(util::Error failure) {
  failure.text = open_failed_text(opening_words(failure));
  return failure;
}

}  // namespace

std::string opening_words(const util::Error& failure) {
  // The shell answers with a number alone: the sentence around it is ours.
  if (failure.call == platform::kShellOpenCall)
    return util::fill_in(i18n::pick("Windows n'a pas pu l'ouvrir (code {})", "Windows couldn't open it (code {})"),
                         {std::to_string(failure.code)});
  return failure.text;
}

std::string open_failed_text(const std::string& system_words) {
  return std::string(i18n::pick("ouverture impossible : ", "couldn't open it: ")) + system_words;
}

util::Status open_target(const std::string& target) {
  auto opened = platform::open_target(target);
  if (opened) return {};
  return in_words(std::move(opened).failure());
}

util::Status open_app(const std::string& id) {
  auto opened = platform::open_installed_app(id);
  if (opened) return {};
  log::warn("application " + id + " non démarrée : " + opened.error());
#ifdef _WIN32
  // The shell's code, inside the words of any opening.
  return in_words(std::move(opened).failure());
#else
  // The desktop's own words (GLib's, in English) are for the log.
  return util::fail(i18n::pick("ouverture impossible : l'application n'a pas pu démarrer",
                               "couldn't open it: the application didn't start"));
#endif
}

}  // namespace velorin::desk::win
