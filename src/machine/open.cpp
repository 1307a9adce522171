/*
 * Hands a path or a link to the platform shell and deals with the case where nothing opens it.
 * open_then_explorer falls back to the file manager, while open_path_told logs the error and sends
 * the path to the bubble through open_services, whose wired object is the only state kept here.
 */
#include "machine/open.h"

#include "i18n/i18n.h"
#include "log.h"
#include "platform/shell.h"

namespace velorin::machine {

util::Wired<OpenServices>& open_services() {
  static auto* wired = new util::Wired<OpenServices>();  // outlives every thread
  return *wired;
}

std::string cannot_open_text(const std::string& path, bool french) {
  return french ? "Aucun programme n'a pu ouvrir ce fichier. Il est ici : " + path
                : "No program could open this file. It is here: " + path;
}

util::Status open_target(const std::string& target) {
  return platform::open_with_default_handler(target);
}

util::Status open_with_explorer(const std::string& target) { return platform::show_in_file_manager(target); }

util::Status open_then_explorer(const std::function<util::Status(const std::string&)>& open,
                                const std::string& text) {
  auto opened = open(text);
  if (opened) return {};
  auto shown = open_with_explorer(text);
  if (shown) return {};
  // kNothingToShow only says that the fallback did not apply, as for a link on Linux, so the
  // opener's error is the one that explains the failure.
  if (shown.error() == platform::kNothingToShow) return opened;
  return shown;
}

void open_path_told(const std::string& path, const std::string& log_prefix) {
  const auto opened = open_target(path);
  if (opened) return;
  log::error(log_prefix + " : " + opened.error());
  // Silence would leave the user clicking again: say why nothing opened and where the file is.
  open_services().get().show_text(cannot_open_text(path, i18n::is_french()));
}

void open_path_logged(const std::string& path) { open_path_told(path, "ouverture impossible"); }

}  // namespace velorin::machine
