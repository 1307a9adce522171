#pragma once
// Where a path really leads once symbolic links (and, on Windows, junctions) are
// followed. Every path an action names comes from a model's answer, so the rules judge
// the place the file system will really use, never the text alone.
#include <filesystem>

#include "util/result.h"

namespace platform {

struct PathLead {
  // The nearest existing ancestor of the path (the path itself when it exists) with every
  // link and junction on the way followed, then the rest of the path as written.
  std::filesystem::path real;
  // A component of the existing part is a link or a junction.
  bool through_link = false;
  // The existing part is itself a link or a junction (the path names the link).
  bool is_link = false;
  // A link on the way leads to nothing: where a write through it would land cannot be
  // known, so `real` is then only the lexical path.
  bool dangling = false;
};

// The lead of an absolute path; the system's error text when no part of it exists or
// the existing part cannot be read. Reads the file system only.
util::Result<PathLead> where_path_leads(const std::filesystem::path& path);

}  // namespace platform
