#include "platform/accessibility.h"

namespace platform::accessibility {
util::Status connect() { return util::fail("pas encore"); }
util::Result<std::optional<ForegroundWindow>> foreground() { return std::optional<ForegroundWindow>{}; }
}  // namespace platform::accessibility
