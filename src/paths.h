#pragma once
// The program's two data folders. Nothing is cached: the environment is read at
// every call, and nothing is created.
#include <filesystem>

namespace velorin::paths {

// %LOCALAPPDATA%\Velorin: the log, the action journal, conversations, voice programs.
std::filesystem::path local_dir();

// %APPDATA%\Velorin: the user's settings (marker files, appearance, deny list, memories).
std::filesystem::path roaming_dir();

}  // namespace velorin::paths
