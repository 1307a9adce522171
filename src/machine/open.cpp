#include "machine/open.h"

#include "log.h"
#include "platform/shell.h"

namespace velorin::machine {

std::optional<std::string> open_with_explorer(const std::string& target) {
  return platform::open_with_default_handler(target);
}

void open_path_logged(const std::string& path) {
  if (const auto error = open_with_explorer(path)) log::error("ouverture impossible : " + *error);
}

}  // namespace velorin::machine
