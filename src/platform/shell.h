#pragma once
// Opening files, folders and web links with the user's default programs.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// Hands the target (a path or a link) to the desktop's opener as one argument,
// never through a shell, without waiting. The error is the system's text.
util::Status open_with_default_handler(const std::string& target);

// Opens what an answer asked to open: a link (any scheme), a folder or file, or an
// application. Windows: the shell opens it ("shell:" targets through explorer.exe, the
// target as its one argument). Linux: an application is a desktop entry id ("name" or
// "name.desktop") started through its entry; links and paths go to the default handler;
// never a shell. A Windows failure is the shell's numeric answer: call kShellOpenCall and
// that answer as the code (the text a log line); a Linux failure is the desktop's own
// description.
util::Status open_target(const std::string& target);
inline constexpr std::string_view kShellOpenCall = "ShellExecuteW";

// Shows the target in the system's file manager, for when opening it failed. Windows:
// explorer.exe with the target as its one argument (it offers the choice of a program
// for a file type that has none). Linux: the file manager is asked over D-Bus to show a
// local file or folder, else the folder that holds it is opened. A target that is no
// local item (a link, an app) has nothing to show there: the error is kNothingToShow.
// Otherwise the error is the system's text.
util::Status show_in_file_manager(const std::string& target);
inline constexpr std::string_view kNothingToShow = "rien à montrer dans le gestionnaire de fichiers";

}  // namespace platform
