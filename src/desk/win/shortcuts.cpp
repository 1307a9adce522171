/*
 * Claims the global key combinations and turns their presses into desk events and prompt openings.
 * register_shortcuts binds each key's combination to a handler that receives the bare key name;
 * on_shortcut supplies the real actions, and handle_shortcut picks among them. The decision stays
 * apart from its effects, which all go through ShortcutActions.
 */
#include "desk/win/shortcuts.h"

#include "desk/win/desk_command.h"
#include "desk/win/desk_event.h"
#include "desk/win/prompt.h"
#include "desk/win/windows.h"
#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "log.h"

namespace velorin::desk::win {

void handle_shortcut(const ShortcutActions& actions, const std::string& key, platform::shortcuts::State state) {
  if (state == platform::shortcuts::State::Released) return;
  if (key == "Space") {
    // The summon is posted before the prompt opens, whichever hint and mode the prompt then gets.
    actions.post(0);
    // A pending prompt (a sign-in step) comes back at every press until it is replaced.
    const auto [hint, mode] = actions.pending_prompt();
    if (!mode.empty()) {
      actions.open_prompt(hint, mode);
    } else {
      actions.open_prompt(actions.french ? "Demande au velorin…" : "Ask the ghost…", "question");
    }
    return;
  }
  if (key == "V") {
    actions.post(1);
    return;
  }
  // Reached by any key other than Space and V; H is not tested by name.
  actions.hide_bar_and_outline();
  actions.post(2);
}

void on_shortcut(const std::string& key, platform::shortcuts::State state) {
  // Built at the first shortcut and kept for the life of the process, so the language of the
  // default hint is the one read then.
  static const ShortcutActions actions = [] {
    ShortcutActions a;
    a.post = [](int kind) {
      if (kind == 0) post_event(desk_event::Summon{});
      if (kind == 1) post_event(desk_event::Voice{});
      if (kind == 2) post_event(desk_event::ToggleHide{});
    };
    a.pending_prompt = [] {
      const PendingPromptText pending = pending_prompt();
      return std::make_pair(pending.hint, pending.mode);
    };
    a.open_prompt = [](const std::string& hint, const std::string& mode) { open_prompt(hint, mode, false); };
    a.hide_bar_and_outline = [] { hide_bar_and_outline(); };
    a.french = i18n::is_french();
    return a;
  }();
  handle_shortcut(actions, key, state);
}

void register_shortcuts(const RegisterFn& register_one,
                        const std::function<void(const std::string& key, platform::shortcuts::State)>& handler) {
  for (const std::string key : {"Space", "V", "H"}) {
    const std::string main = "Super+Alt+" + key;
    const std::string fallback = "Control+Alt+Shift+" + key;
    // The main and the fallback combination carry the same key name.
    const auto for_key = [handler, key](platform::shortcuts::State state) { handler(key, state); };
    // Despite its name, taken is true when the registration succeeded; the fallback is tried on
    // failure.
    const auto taken = register_one(main, for_key);
    if (taken) {
      log::info("raccourci " + main);
      continue;
    }
    log::warn("raccourci " + main + " déjà pris (" + taken.error() + "), " + fallback + " à la place");
    // A key whose two combinations both fail is logged and the loop goes on, so the other keys
    // still get theirs.
    if (const auto failed = register_one(fallback, for_key); !failed) {
      log::warn("raccourci impossible : " + failed.error());
    } else {
      log::info("raccourci " + fallback);
      // What the program tells the user from now on names the keys that work.
      i18n::note_fallback_shortcut(key);
    }
  }
}

void register_shortcuts() { register_shortcuts(platform::shortcuts::register_shortcut, on_shortcut); }

}  // namespace velorin::desk::win
