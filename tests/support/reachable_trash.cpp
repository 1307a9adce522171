#include "support/reachable_trash.h"

#include <system_error>

#ifndef _WIN32
#include <glib.h>
#endif

namespace velorin::test {

ReachableTrash::ReachableTrash() {
#ifndef _WIN32
  // The data folder lies under the home in every test that sets them; make both again when gone.
  for (const char* folder : {g_get_home_dir(), g_get_user_data_dir()}) {
    std::error_code error;
    std::filesystem::path missing;
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, error); p = p.parent_path()) {
      missing = p;
      if (p == p.parent_path()) break;
    }
    if (missing.empty()) continue;
    std::filesystem::create_directories(folder, error);
    if (made_.empty()) made_ = missing;
  }
#endif
}

ReachableTrash::~ReachableTrash() {
  if (made_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(made_, ignored);
}

}  // namespace velorin::test
