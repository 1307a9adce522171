#pragma once
// Carries out one desktop action that the gate (and, where asked, the user) let through,
// checks that its effect is really there, and gives back how to reverse it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agent/actions.h"
#include "machine/gate.h"
#include "machine/journal.h"
#include "platform/files_beneath.h"
#include "util/result.h"

namespace velorin::machine {

// The desktop side: typing, key combinations, clicks at a screenshot point, opening.
// Borrowed for one call.
struct DeskCallbacks {
  std::function<util::Status(const std::string& text)> type_text;
  std::function<util::Status(const std::string& combo)> press_keys;
  std::function<util::Status(double x, double y)> click;
  std::function<util::Status(const std::string& target)> open;
  // Starts an installed app by its id (what SystemRules::find_app gives).
  std::function<util::Status(const std::string& id)> open_app;
};

// What the executor asks of the path rules, the system settings and the installed
// applications. A missing function means the system has no such thing here.
struct SystemRules {
  // The absolute path an action may write at, or the refusal text.
  std::function<util::Result<std::filesystem::path>(const std::string& path)> guard_write_path;
  std::function<util::Result<std::string>(const std::string& scope, const std::string& key)> read_setting;
  std::function<util::Status(const std::string& scope, const std::string& key, const std::string& value)>
      write_setting;
  // The id of the installed application a name stands for, or nothing.
  std::function<std::optional<std::string>(const std::string& name)> find_app;
  // What the check after a change sees at a path (a folder made, an entry moved or trashed).
  // Missing: a look from the home without following links.
  std::function<util::Result<platform::EntryKind>(const std::filesystem::path& path)> checked_kind;
};

// Success carries the undo record when the action can be reversed.
using Outcome = util::Result<std::optional<Undo>>;

Outcome execute(const agent::DeskAction& action, const DeskCallbacks& desk, const SystemRules& rules);

// Undoes the newest undoable journal entry and writes its "annulation" line. Every path
// read back from the journal passes the path rules again; backups come only from the
// undo folder.
util::Status undo_last(const SystemRules& rules);

// The tray's undo from start to end: gives the sentence to show in the bubble ("Il n'y a
// rien à annuler.", "C'est annulé : « {} ».", "Je n'ai pas pu annuler : {}.").
std::string undo_from_tray(const SystemRules& rules);

// local data folder / "state" / "undo". Creates nothing.
std::filesystem::path undo_dir();

// Moves a path to the trash; "corbeille impossible : {}" around the system's text.
util::Status move_to_recycle_bin(const std::filesystem::path& path);

std::string check_failed(const char* french, const char* english);
std::string app_not_found_error(const std::string& name);
std::string copy_failed_error(const std::string& system_text);
// The path rules, settings and installed apps of this system.
SystemRules system_rules();

// Callbacks that do nothing and fail with an empty text (the tray's undo never needs them).
DeskCallbacks idle_callbacks();

}  // namespace velorin::machine
