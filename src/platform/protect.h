#pragma once
// Keeping a secret on disk for the current user only.
// Windows: the system's data protection in the current user's scope, and the
// profile's own access rules for the file. Linux: there is no per-user data
// protection to rely on everywhere, so the secret is stored as is and the file
// itself is made readable by its owner alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// The bytes to store for a secret, or the system's error text.
util::Result<std::string> protect_for_user(std::string_view secret);

// The secret back from stored bytes, or nothing when these bytes are not in the
// protected form of this user (a plain file written earlier, another user's data).
std::optional<std::string> unprotect_for_user(std::string_view stored);

// Writes the bytes whole to a file only the current user may read: the folder is
// created (make_private_folder), a temporary file is written (mode 0600 on Linux),
// flushed to disk and renamed over the target, and the rename is flushed too (the
// folder on Linux, a write-through move on Windows). A reader, even after a power
// cut, finds the old content or the new one. The error is the system's text.
util::Result<void> write_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
