#pragma once
// Opening what an answer asked to open: a link, a settings page, a file or folder, or an
// application.
#include <string>

#include "util/result.h"

namespace velorin::desk::win {

// Hands the target to the system's opener (never a shell). Errors inside
// "ouverture impossible : {}" / "couldn't open it: {}".
util::Status open_target(const std::string& target);

// Starts an installed app by its id (the app list's), with the same error texts.
util::Status open_app(const std::string& id);

}  // namespace velorin::desk::win
