#pragma once
// Writing a file whole: a reader sees the old content or the new one, never half.
#include <filesystem>
#include <string>
#include <string_view>

namespace util {

// Creates the folder, writes "<file>.tmp" and renames it over the file.
// Returns the system's error text, empty on success.
std::string save_whole(const std::filesystem::path& file, std::string_view bytes);

}  // namespace util
