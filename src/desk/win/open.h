#pragma once
// Opening what an answer asked to open: a link, a settings page, a file or folder, or an
// application.
#include <string>

#include "util/result.h"

namespace velorin::desk::win {

// Hands the target to the system's opener (never a shell). Errors inside
// "ouverture impossible : {}" / "couldn't open it: {}".
util::Status open_target(const std::string& target);

// Starts an installed app by its id (the app list's). Windows: the same error texts, the
// shell's code inside; Linux: "the application didn't start" (GLib's words go to the log).
util::Status open_app(const std::string& id);

// The system's words for an opening it refused (platform::open_target's facts), in the
// user's language where the system gives only a code.
std::string opening_words(const util::Error& failure);

// The text of an opening the system refused, around the system's own words.
std::string open_failed_text(const std::string& system_words);

}  // namespace velorin::desk::win
