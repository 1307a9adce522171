#pragma once
// Names inside an archive, checked before anything is written below a folder.
#include <string_view>

namespace util {

// Whether an entry name stays below the folder it is unpacked into: relative,
// no "." or ".." component, no backslash, no ':' (drive letters, alternate
// streams), no control character. Folder names may end with '/'.
bool safe_entry_name(std::string_view name);

// Whether a symbolic link stored at `name` and pointing at `target` stays below
// the folder: the target is relative and has no ".." component.
bool safe_link_target(std::string_view name, std::string_view target);

}  // namespace util
