/*
 * Builds one notice for a system without a page engine and gives its text first to the log, then
 * to the caller's function, so both carry the same wording in the same language.
 */
#include "page_runtime.h"

#include "i18n/i18n.h"
#include "log.h"

namespace velorin::page_runtime {

Notice missing_notice() {
  const std::string page = kDownloadPage;
  return Notice{
      "Velorin",
      i18n::pick(std::string("Velorin ne peut pas s'afficher : le moteur Microsoft Edge WebView2 n'est pas installé "
                             "sur cet ordinateur. Installez le « WebView2 Runtime » depuis ") +
                     page + " puis relancez Velorin.",
                 std::string("Velorin cannot show itself: the Microsoft Edge WebView2 runtime is not installed on "
                             "this computer. Install the \"WebView2 Runtime\" from ") +
                     page + " and start Velorin again.")};
}

void report_missing(const std::function<void(const std::string& title, const std::string& text)>& tell) {
  const Notice notice = missing_notice();
  log::error(notice.text);
  // An empty function is skipped, since calling it would throw std::bad_function_call; the log
  // line is already written by then.
  if (tell) tell(notice.title, notice.text);
}

}  // namespace velorin::page_runtime
