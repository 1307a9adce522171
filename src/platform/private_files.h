#pragma once
// Folders of the user that nobody else may enter (the files in them are written
// with write_private_file, platform/protect.h).
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace platform {

// The folder `name` below `base`, created for this user only when missing. An
// existing one must be a real folder (not a link) owned by the user; its access is
// narrowed to the user.
util::Result<std::filesystem::path> private_folder(const std::filesystem::path& base, std::string_view name);

// The system's folder for short-lived files of this user.
std::filesystem::path temp_folder();

}  // namespace platform
