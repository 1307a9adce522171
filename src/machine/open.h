#pragma once
// Opening a path or a link with the program the system associates with it.
#include <string>

#include "util/result.h"

namespace velorin::machine {

// Starts the system's opener (explorer.exe on Windows, the desktop's default handler on
// Linux) with the text as its only argument; the error is the reason it could not start.
util::Status open_target(const std::string& target);

// Opens a path; a failure is logged as ERROR "ouverture impossible : {}".
void open_path_logged(const std::string& path);

}  // namespace velorin::machine
