#pragma once
// Opening what an answer asked to open: a link, a settings page, a file or folder, or an
// application.
#include <string>

#include "util/result.h"

namespace velorin::desk::win {

// Hands the target to the system's opener (never a shell). Errors inside
// "ouverture impossible : {}" / "couldn't open it: {}".
util::Status open_target(const std::string& target);

}  // namespace velorin::desk::win
