#pragma once
// Opening a path or a link with the program the system associates with it.
#include <functional>
#include <string>

#include "util/result.h"
#include "util/wiring.h"

namespace velorin::machine {

// What opening needs from above: a line in the bubble. The default only drops it.
struct OpenServices {
  std::function<void(const std::string& text)> show_text = [](const std::string&) {};
};
util::Wired<OpenServices>& open_services();

// Starts the system's opener (explorer.exe on Windows, the desktop's default handler on
// Linux) with the text as its only argument; the error is the reason it could not start.
util::Status open_target(const std::string& target);

// Shows the target in the system's file manager: explorer.exe on Windows, with the target
// as its one argument; on Linux the file manager shows a local file or folder. The error
// is the system's text (platform::kNothingToShow on Linux for a target that is no local
// item).
util::Status open_with_explorer(const std::string& target);

// Opens the text with `open`; when that fails, its error is dropped and the text goes to
// open_with_explorer, whose error is the result. Where the file manager has nothing to
// show (Linux, a link or an app), the opener's own error stays.
util::Status open_then_explorer(const std::function<util::Status(const std::string&)>& open,
                                const std::string& text);

// Opens a path; a failure is logged as ERROR "ouverture impossible : {}" and the bubble
// tells the user that no program could open the file.
void open_path_logged(const std::string& path);

// The same with the log line's own beginning (it ends with " : {error}").
void open_path_told(const std::string& path, const std::string& log_prefix);

// What the bubble says when no program opens the file.
std::string cannot_open_text(const std::string& path, bool french);

}  // namespace velorin::machine
