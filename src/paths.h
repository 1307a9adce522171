#pragma once
// The program's two data folders. Nothing is cached: the environment is read at
// every call, and nothing is created.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace velorin::paths {

// %LOCALAPPDATA%\Velorin: the log, the action journal, conversations, voice programs.
std::filesystem::path local_dir();

// %APPDATA%\Velorin: the user's settings (marker files, appearance, deny list, memories).
std::filesystem::path roaming_dir();

// Creates the folder and makes it, and every folder between it and the data folder
// that holds it (the "Velorin" folder included), the user's alone (mode 0700 on Linux;
// a symbolic link in the chain is not followed when the mode is set).
void prepare_folder(const std::filesystem::path& folder);

// Writes one of the program's files whole and for the user alone: the folders are
// prepared, the bytes go to a temporary file (mode 0600) that is flushed, renamed over
// the file, and the rename flushed. The error is the system's text.
util::Result<void> save_private(const std::filesystem::path& file, std::string_view bytes);

}  // namespace velorin::paths
