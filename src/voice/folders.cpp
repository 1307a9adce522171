/*
 * Builds the data folder's path and adds the suffix Windows gives to program files.
 */
#include "voice/folders.h"

#include "paths.h"

namespace velorin::voice {

std::filesystem::path data_folder() { return paths::local_dir() / "data"; }

std::string program_file(const std::string& base) {
#ifdef _WIN32
  return base + ".exe";
#else
  return base;
#endif
}

}  // namespace velorin::voice
