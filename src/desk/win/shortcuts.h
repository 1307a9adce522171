#pragma once
// The three global shortcuts: ask (Space), voice (V) and hide/show (H).
#include <functional>
#include <optional>
#include <string>

#include "platform/shortcuts.h"

namespace velorin::desk::win {

// The shortcut handler, on the main thread: acts on presses only.
void on_shortcut(const std::string& key, platform::shortcuts::State state);

// What the handler does, so that the tests can watch it.
struct ShortcutActions {
  std::function<void(int kind)> post;  // 0 = Summon, 1 = Voice, 2 = ToggleHide
  std::function<std::pair<std::string, std::string>()> pending_prompt;  // (hint, mode)
  std::function<void(const std::string& hint, const std::string& mode)> open_prompt;
  std::function<void()> hide_bar_and_outline;
  bool french = false;
};
void handle_shortcut(const ShortcutActions& actions, const std::string& key, platform::shortcuts::State state);

// Registers "Super+Alt+" + key for Space, V and H, each with its "Control+Alt+Shift+"
// fallback, logging what it got.
using RegisterFn = std::function<util::Result<void>(const std::string& text, platform::shortcuts::Handler)>;
void register_shortcuts(const RegisterFn& register_one,
                        const std::function<void(const std::string& key, platform::shortcuts::State)>& handler);
void register_shortcuts();

}  // namespace velorin::desk::win
