#include "desk/win/open.h"

#include "i18n/i18n.h"
#include "platform/shell.h"

namespace velorin::desk::win {

util::Status open_target(const std::string& target) {
  auto opened = platform::open_target(
      target, i18n::pick("Windows n'a pas pu l'ouvrir (code {})", "Windows couldn't open it (code {})"));
  if (opened) return {};
  return util::fail(std::string(i18n::pick("ouverture impossible : ", "couldn't open it: ")) + opened.error());
}

}  // namespace velorin::desk::win
