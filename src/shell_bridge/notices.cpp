/*
 * Offers links in the bubble, sends notices to the page and decides when an unprompted bubble may
 * appear. Web links go through open_url, which checks them before anything is opened. The quiet
 * test is split in two: quiet_at decides from plain values, and quiet_now gathers them.
 */
#include "shell_bridge/notices.h"

#include "companion/companion.h"
#include "desk/win/windows.h"
#include "http/url.h"
#include "log.h"
#include "page_events/page_events.h"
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
  // Holds the calling thread until the bubble is answered; a newer question answers no, which
  // leaves the link unopened.
  if (await_choice() != Choice::no) open_url(*link);
}

void tell(const std::string& text) {
  touch_activity();
  page_events::emit(page_events::Id::notice, text);
}

bool quiet_at(std::chrono::steady_clock::time_point now,
              std::optional<std::chrono::steady_clock::time_point> last_activity, bool ghost_visible,
              bool intro_playing) {
  // Exactly 120 s is enough: after activity at 100 s, 219 s is too soon and 220 s passes. No
  // recorded activity passes too.
  if (last_activity && (*last_activity > now || now - *last_activity < kQuietAfter)) return false;
  return ghost_visible && !intro_playing;
}

bool quiet_now() {
  const auto overlay = desk::win::window("overlay");
  // Without an overlay window the ghost counts as hidden, so the moment is not quiet.
  return quiet_at(std::chrono::steady_clock::now(), last_activity(),
                  overlay && platform::app::is_visible(overlay->label), services().get().intro_playing());
}

// Looks before it sleeps, so a quiet moment returns at once; there is no time limit.
void wait_quiet_moment(std::chrono::milliseconds recheck) {
  while (!quiet_now()) platform::precise_sleep(recheck);
}

void open_url(const std::string& link) {
  if (!http::safe_link(link)) return;
  log::info("ouverture de " + link);
  if (const auto opened = machine::open_target(link); !opened)
    log::warn("ouverture de " + link + " impossible : " + opened.error());
}

void open_link(std::string link) { open_url(link); }

void open_account_page() { open_url(std::string(kWebsite) + "/compte/?section=conversations"); }

void open_log() {
  machine::open_path_told(util::path_to_utf8(log::path()), "ouverture du journal impossible");
}

}  // namespace velorin::shell_bridge
