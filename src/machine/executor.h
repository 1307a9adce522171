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

// What a desk without one of its parts answers: a failure whose sentence, in the user's
// language, says what cannot be done from here.
namespace no_desk {
util::Status type_text(const std::string& text);
util::Status press_keys(const std::string& combo);
util::Status click(double x, double y);
util::Status open(const std::string& target);
util::Status open_app(const std::string& id);
}  // namespace no_desk

// The desktop side: typing, key combinations, clicks at a screenshot point, opening.
// Borrowed for one call. A part nobody handed in fails with its no_desk sentence (the tray's
// undo needs none of them).
struct DeskCallbacks {
  std::function<util::Status(const std::string& text)> type_text = no_desk::type_text;
  std::function<util::Status(const std::string& combo)> press_keys = no_desk::press_keys;
  std::function<util::Status(double x, double y)> click = no_desk::click;
  std::function<util::Status(const std::string& target)> open = no_desk::open;
  // Starts an installed app by its id (what SystemRules::find_app gives).
  std::function<util::Status(const std::string& id)> open_app = no_desk::open_app;
};

// This system's own path rules, settings, installed applications and look at a path.
namespace this_system {
util::Result<std::filesystem::path> guard_write_path(const std::string& path);
util::Result<std::string> read_setting(const std::string& scope, const std::string& key);
util::Status write_setting(const std::string& scope, const std::string& key, const std::string& value);
std::optional<std::string> find_app(const std::string& name);
// A look from the home folder without following links.
util::Result<platform::EntryKind> checked_kind(const std::filesystem::path& path);
}  // namespace this_system

// What the executor asks of the path rules, the system settings and the installed
// applications: this system's own unless a caller (a test) hands in others.
struct SystemRules {
  // The absolute path an action may write at, or the refusal text.
  std::function<util::Result<std::filesystem::path>(const std::string& path)> guard_write_path =
      this_system::guard_write_path;
  std::function<util::Result<std::string>(const std::string& scope, const std::string& key)> read_setting =
      this_system::read_setting;
  std::function<util::Status(const std::string& scope, const std::string& key, const std::string& value)>
      write_setting = this_system::write_setting;
  // The id of the installed application a name stands for, or nothing.
  std::function<std::optional<std::string>(const std::string& name)> find_app = this_system::find_app;
  // What the check after a change sees at a path (a folder made, an entry moved or trashed).
  std::function<util::Result<platform::EntryKind>(const std::filesystem::path& path)> checked_kind =
      this_system::checked_kind;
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
// The path rules, settings and installed apps of this system (all of SystemRules' own).
SystemRules system_rules();

// A desk with none of its parts: each fails with its no_desk sentence (the tray's undo).
DeskCallbacks idle_callbacks();

}  // namespace velorin::machine
