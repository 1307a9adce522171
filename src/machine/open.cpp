#include "machine/open.h"

#include "log.h"
#include "platform/shell.h"

namespace velorin::machine {

util::Status open_target(const std::string& target) {
  if (auto error = platform::open_with_default_handler(target)) return util::fail(std::move(*error));
  return {};
}

void open_path_logged(const std::string& path) {
  if (const auto opened = open_target(path); !opened) log::error("ouverture impossible : " + opened.error());
}

}  // namespace velorin::machine
