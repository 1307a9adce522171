#include "shell_bridge/services.h"

namespace velorin::shell_bridge {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

}  // namespace velorin::shell_bridge
