#pragma once
// src/sys/windows: on both systems, what desktop actions rely on: which paths they may touch, the user's settings, installed apps.
//
// Which paths a desktop action may touch. Every path comes from a model's answer, so
// it is judged as the file system will really use it: inside the home folder, outside
// hidden folders, links judged by their real target, and, for anything written, nothing
// under AppData and no file that the system could launch by itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace velorin::sys::windows {

// The action's path text made absolute ("~" is the home folder; the home is USERPROFILE
// on Windows, HOME on Linux, read at every call), or a refusal in the user's language.
// The path given back is the lexical one, not the canonical one.
util::Result<std::filesystem::path> resolve_home_path(std::string_view text);

// resolve_home_path plus the rules for creating, changing, moving or deleting: nothing
// under the home's AppData folder, no launchable extension (last one only).
util::Result<std::filesystem::path> guard_write_path(std::string_view text);

// The path the file system will really use for an absolute path: its nearest existing
// ancestor with every link resolved, and the rest as written; nothing when that cannot be
// known (a dangling link on the way, an unreadable ancestor).
std::optional<std::filesystem::path> real_target(const std::filesystem::path& path);

// Whether the extension of a file name (after its last '.', not a leading one) is one
// that the system may launch by itself; compared lower-cased. Linux adds "desktop" and "sh".
bool has_launchable_extension(std::string_view name);

// A file name as Windows stores it: trailing dots and blanks dropped ("run.bat. " is "run.bat").
std::string windows_stored_name(std::string_view name);

// Whether Windows would take the name for something other than a plain file name:
// it holds ':' (an alternate data stream), or its part before the first '.' is a
// reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), in any case.
bool is_windows_special_name(std::string_view name);

}  // namespace velorin::sys::windows
