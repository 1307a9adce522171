#include "shell_bridge/notices.h"

#include "companion/companion.h"
#include "desk/win/windows.h"
#include "log.h"
#include "machine/open.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/services.h"
#include "shell_bridge/state.h"
#include "util/utf.h"

namespace velorin::shell_bridge {

void say_with_link(const std::string& text, const std::optional<std::string>& link,
                   const std::optional<std::string>& button) {
  if (!link) {
    companion::show(Reply{text, std::nullopt});
    return;
  }
  companion::show(Reply{text, std::nullopt}, std::nullopt, button);
  if (await_choice() != BubbleChoice::No) open_url(*link);
}

bool quiet_now() {
  const auto stamp = last_activity();
  if (stamp) {
    const auto now = std::chrono::steady_clock::now();
    if (*stamp > now || now - *stamp < std::chrono::seconds(120)) return false;
  }
  const auto overlay = desk::win::window("overlay");
  return overlay && platform::app::is_visible(overlay->label) && !services().get().intro_playing();
}

void wait_quiet_moment(std::chrono::milliseconds recheck) {
  while (!quiet_now()) platform::precise_sleep(recheck);
}

bool safe_link(const std::string& link) {
  if (link.rfind("https://", 0) != 0 && link.rfind("http://", 0) != 0) return false;
  // One argument for the opener: nothing that a command line could split or re-read.
  for (const unsigned char c : link)
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`') return false;
  return true;
}

void open_url(const std::string& link) {
  if (!safe_link(link)) return;
  log::info("ouverture de " + link);
  if (const auto error = machine::open_with_explorer(link)) log::warn("ouverture de " + link + " impossible : " + *error);
}

void open_link(std::string link) { open_url(link); }

void open_account_page() { open_url(std::string(kWebsite) + "/compte/?section=conversations"); }

void open_log() {
  machine::open_path_told(util::path_to_utf8(log::path()), "ouverture du journal impossible");
}

}  // namespace velorin::shell_bridge
