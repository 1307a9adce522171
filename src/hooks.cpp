/*
 * Keeps one process-wide set of hooks behind a mutex and hands out copies of it. Installing merges
 * the caller's functions over logging or do-nothing defaults, and a caller then runs its copy with
 * the mutex released, so a hook may itself install or fetch hooks.
 */
#include "hooks.h"

#include <mutex>

#include "log.h"

namespace velorin::hooks {
namespace {

Hooks defaults() {
  Hooks h;
  h.show_text = [](const std::string& text) { log::info("bulle (pas d'affichage) : " + text); };
  h.open_prompt = [](const std::string&, const std::string& mode) {
    log::info("invite (pas d'affichage) : " + mode);
  };
  h.set_pending_prompt = [](const std::string&, const std::string&) {};
  h.wait_quiet_moment = [] {};
  h.say_with_link = [](const std::string& text, const std::optional<std::string>&, const std::string&) {
    log::info("avis (pas d'affichage) : " + text);
  };
  h.set_mood = [](const std::optional<std::string>&) {};
  return h;
}

std::mutex mutex;
Hooks installed = defaults();

}  // namespace

void install(Hooks hooks) {
  // Starts from the defaults, not from the hooks in place: installing only show_text also puts the
  // other defaults back.
  Hooks merged = defaults();
  if (hooks.show_text) merged.show_text = std::move(hooks.show_text);
  if (hooks.open_prompt) merged.open_prompt = std::move(hooks.open_prompt);
  if (hooks.set_pending_prompt) merged.set_pending_prompt = std::move(hooks.set_pending_prompt);
  if (hooks.wait_quiet_moment) merged.wait_quiet_moment = std::move(hooks.wait_quiet_moment);
  if (hooks.say_with_link) merged.say_with_link = std::move(hooks.say_with_link);
  if (hooks.set_mood) merged.set_mood = std::move(hooks.set_mood);
  // These two have no default, so callers must test them before use.
  merged.set_session_item_text = std::move(hooks.set_session_item_text);
  merged.update_menu = std::move(hooks.update_menu);
  std::lock_guard lock(mutex);
  installed = std::move(merged);
}

Hooks get() {
  std::lock_guard lock(mutex);
  return installed;
}

}  // namespace velorin::hooks
