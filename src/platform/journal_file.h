#pragma once
// Private append-only files of one line per record, written by several threads and
// processes at once without mixing their lines.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// Creates the folder and its missing parents; folders created here are private to the user.
util::Status make_private_dirs(const std::filesystem::path& folder);

// Appends one line to the file in one write while holding an exclusive lock on it that
// other processes respect. The file is created private to the user when missing and is
// never reached through a link. make_line is called under the lock with the file's last
// bytes (up to 64 KiB), so that a line can be told apart from the ones before it. A write
// that fails or falls short is cut off again, so no half line stays. The line is flushed
// to disk before this returns.
util::Status append_line_exclusive(const std::filesystem::path& file,
                                   const std::function<std::string(std::string_view tail)>& make_line);

// Whether a line could be appended now: opens the file for appending as above and closes it.
util::Status check_appendable(const std::filesystem::path& file);

}  // namespace platform
