#pragma once
// src/machine: the desktop actions: the gate that judges them, the executor that runs them, the journal and undo.
//
// The gate every desktop action of an answer passes before anything runs: the user's
// deny list, the fixed rules of each kind of action, and the question to ask.
// It changes nothing on the desktop; it reads the deny list, the file system, the current
// value of a setting and, for an undo, the journal.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/actions.h"
#include "machine/approvals.h"
#include "machine/deny_list.h"
#include "machine/terminal_rules.h"
#include "sys/windows/apps.h"
#include "util/result.h"

namespace velorin::machine {

// What the gate knows about the question that the actions answer.
struct ActionContext {
  std::string title;             // the foreground window's title at the time of the question
  std::string program;           // the foreground program's executable name, without extension
  std::string question;          // the task's first question
  bool with_screenshot = false;  // a screenshot went with the question
};

// The gate's verdict on an allowed action.
struct PreparedAction {
  std::string question;                       // the confirmation question, in the UI language
  std::string done;                           // the past-tense text for the summary
  std::optional<std::string> approval_key;    // lets a yes for the whole conversation cover it
  agent::DeskAction action;
  std::optional<std::string> always_label;    // present exactly when approval_key is
  bool auto_ok = false;                       // may run without a question in automatic mode
  bool from_screen = false;                   // the target comes from the screen, not the question
};

// What the gate reads from the parts that own it, handed in by the caller. Every member
// answers as the struct is built: nothing to undo, and the process-wide app list.
struct GateSources {
  // The action text of the newest journal entry that can be undone, or nothing.
  std::function<std::optional<std::string>()> last_undoable = [] { return std::optional<std::string>(); };
  // The installed apps, as the opener will search them: loaded (or waited for) when no
  // list is there yet, so that an "appli" rule judges the app whatever the caller loaded.
  // Asked only when an "appli" rule meets an Open action.
  std::function<std::vector<sys::windows::StartApp>()> known_apps = [] {
    return sys::windows::start_apps().list();
  };
};

// Refuses the action (the text says why, in the UI language) or prepares it.
util::Result<PreparedAction> check_action(agent::DeskAction action, const ActionContext& context,
                                          const GateSources& sources = {});

// "there's nothing to undo" / "il n'y a rien à annuler".
std::string nothing_to_undo_error();

// ---- helpers shared with the orchestration of the actions

// Whether the target comes from what was on screen rather than from the question.
bool from_screen(const ActionContext& context, std::string_view text);
// "{kind}:{parent folder as shown}".
std::string approval_key(std::string_view kind, const std::filesystem::path& path);
// "Oui, pour toute la conversation" / "Yes, for the whole conversation".
std::string always_label();
// White space collapsed and trimmed; cut to n characters followed by "…" when longer.
std::string shorten(std::string_view text, std::size_t n);

}  // namespace velorin::machine
