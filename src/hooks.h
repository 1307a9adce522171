#pragma once
// What the backend, account and update code needs from the overlay and the tray.
// Those parts install their functions here at start-up; until they do, each hook
// only logs (or does nothing), so this code runs and is testable on its own.
#include <functional>
#include <optional>
#include <string>

namespace velorin::hooks {

struct UpdateMenu {
  std::function<void(const std::string& id)> remove;                            // "update-app" / "announcement"
  std::function<void(const std::string& id, const std::string& text)> set_text;
  std::function<void(const std::string& id, int position)> insert;              // 0 = first
};

struct Hooks {
  // The bubble shows this text (companion::show with no point, capture or button).
  std::function<void(const std::string& text)> show_text;
  // Opens the prompt window at once with this hint and mode (DeskCommand::Prompt).
  std::function<void(const std::string& hint, const std::string& mode)> open_prompt;
  // Remembers the prompt that the ask shortcut opens; empty texts clear it (DeskCommand::PendingPrompt).
  std::function<void(const std::string& hint, const std::string& mode)> set_pending_prompt;
  // Blocks until an unprompted bubble may be shown (shell_bridge::wait_quiet_moment).
  std::function<void()> wait_quiet_moment;
  // A notice with an optional link behind a button (shell_bridge::say_with_link).
  std::function<void(const std::string& text, const std::optional<std::string>& link, const std::string& button)>
      say_with_link;
  // The mood of the next bubble (companion::set_mood).
  std::function<void(const std::optional<std::string>& mood)> set_mood;
  // The tray's "session" item; unset while the tray does not exist.
  std::function<void(const std::string& text)> set_session_item_text;
  // The tray menu with "update-app" and "announcement"; unset while the tray does not exist.
  std::optional<UpdateMenu> update_menu;
};

// Replaces the installed hooks; members left empty keep their logging default.
void install(Hooks hooks);

// A copy of the installed hooks, every member callable (session item and update
// menu stay unset when nobody installed them).
Hooks get();

}  // namespace velorin::hooks
