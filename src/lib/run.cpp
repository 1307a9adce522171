#include "lib/run.h"

#include "log.h"
#include "paths.h"
#include "util/utf.h"

namespace velorin::lib {

int run() {
  log::info(std::string("velorin ") + VELORIN_VERSION + " : données locales " +
            util::path_to_utf8(paths::local_dir()) + ", réglages " + util::path_to_utf8(paths::roaming_dir()));
  return 0;
}

}  // namespace velorin::lib
