#pragma once
// Opening a path or a link with the program the system associates with it.
#include <optional>
#include <string>

namespace velorin::machine {

// Starts the opener with the text as its only argument; the error text when it cannot start.
std::optional<std::string> open_with_explorer(const std::string& target);

// Opens a path; a failure is logged as ERROR "ouverture impossible : {}".
void open_path_logged(const std::string& path);

}  // namespace velorin::machine
