#pragma once
// File operations whose sharing or replacing rules differ between systems.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// Creates the folder (and its missing parents) and makes it the user's alone: mode
// 0700 on Linux, set on the folder itself only when it is a real folder (a symbolic
// link in its place is not followed). Windows: the profile's own rules apply.
void make_private_folder(const std::filesystem::path& folder);

// Appends bytes to a file, creating it when missing (readable by its owner alone), while letting other openers read,
// write and delete it at the same time. Interrupted writes are retried; stops at the
// first other error or at a write of zero bytes. Returns false when it could not open.
bool append_shared(const std::filesystem::path& file, std::string_view bytes);

// Renames a file over another, replacing the target when it exists. The error is the
// system's text.
util::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the text to the standard error stream when the process has one; failures ignored.
void write_stderr(std::string_view text);

}  // namespace platform
