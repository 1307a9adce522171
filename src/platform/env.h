#pragma once
// Process environment, well-known folders and the running executable.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The variable's value as UTF-8, or nothing when it is unset or not valid Unicode.
std::optional<std::string> env_var(const std::string& name);

// Sets (or, with nothing, removes) a variable of this process. Used by tests and
// by code that prepares a child's environment.
void set_env_var(const std::string& name, const std::optional<std::string>& value);

// Fallback bases of the data folders when LOCALAPPDATA / APPDATA are not set:
// the XDG data and config homes on Linux; nothing on Windows (the folders are then
// relative to the current directory, as there is no other source there).
std::optional<std::filesystem::path> default_local_base();
std::optional<std::filesystem::path> default_roaming_base();

// Full path of the running executable, or nothing when it cannot be found.
std::optional<std::filesystem::path> executable_path();

// Whether a command typed by that name alone starts a program: an executable file of that
// name in a folder of PATH. Windows never asks (false there).
bool program_on_path(const std::string& name);

}  // namespace platform
