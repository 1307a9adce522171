#include "machine/open.h"

#include "i18n/i18n.h"
#include "log.h"
#include "platform/shell.h"

namespace velorin::machine {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{[](const std::string&) {}});  // outlives every thread
  return *wired;
}

std::string cannot_open_text(const std::string& path, bool french) {
  return french ? "Aucun programme n'a pu ouvrir ce fichier. Il est ici : " + path
                : "No program could open this file. It is here: " + path;
}

std::optional<std::string> open_with_explorer(const std::string& target) {
  return platform::open_with_default_handler(target);
}

void open_path_told(const std::string& path, const std::string& log_prefix) {
  const auto error = open_with_explorer(path);
  if (!error) return;
  log::error(log_prefix + " : " + *error);
  // Silence would leave the user clicking again: say why nothing opened and where the file is.
  services().get().show_text(cannot_open_text(path, i18n::is_french()));
}

void open_path_logged(const std::string& path) { open_path_told(path, "ouverture impossible"); }

}  // namespace velorin::machine
