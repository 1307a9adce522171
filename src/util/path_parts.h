#pragma once
// Paths compared and shown by whole components, the way messages about the user's
// files need them. Pure: the home folder is always handed in.
#include <filesystem>
#include <string>
#include <vector>

namespace util {

// The environment variable that names the user's home folder on this system
// ("USERPROFILE" on Windows, "HOME" elsewhere).
const char* home_variable();

// The components of a path as UTF-8 texts (root name and root folder included),
// without the empty one a trailing separator leaves.
std::vector<std::string> path_components(const std::filesystem::path& path);

// Whether the path starts with every component of the prefix. An empty prefix never
// counts as covering anything. With ignore_case, components are compared lower-cased
// (full Unicode lower case), as Windows compares file names.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix,
                            bool ignore_case);

// "~/" and the rest of the path, its separators kept as the path holds them (as the
// model wrote it), when the path lies under the home folder, compared component by
// component; the whole path otherwise, and always when the home is empty.
std::string display_under_home(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace util
