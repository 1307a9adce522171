#pragma once
// Opening files, folders and web links with the user's default programs.
#include <optional>
#include <string>

namespace platform {

// Hands the target (a path or a link) to the desktop's opener as one argument,
// never through a shell, without waiting. Returns the system's error text on failure.
std::optional<std::string> open_with_default_handler(const std::string& target);

}  // namespace platform
