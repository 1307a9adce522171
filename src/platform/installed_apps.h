#pragma once
// The apps the user can start from the desktop's own menu, by display name.
#include <string>
#include "util/result.h"
#include <vector>

namespace platform {

struct InstalledApp {
  std::string name;  // the display name, in the user's language where the desktop has one
  std::string id;    // Windows: the Start menu's AppID; Linux: the desktop-file id ("org.gnome.Calculator.desktop")
  // The name of the program it runs ("gnome-calculator"), where the desktop says it and it
  // is the app's own (not a launcher such as flatpak or env); else empty.
  std::string executable = {};
};

// The list in the desktop's order; empty on any failure. Slow (seconds on Windows):
// Windows runs PowerShell's Get-StartApps without a window; Linux reads the desktop
// entries of the XDG data folders, the hidden and NoDisplay ones left out.
std::vector<InstalledApp> list_installed_apps();

// Starts the app of that id (InstalledApp::id) the way the desktop starts it: Linux
// launches its desktop entry; Windows opens "shell:AppsFolder\<AppID>". Failures as
// open_target's (platform/shell.h).
util::Status open_installed_app(const std::string& id);

// Whether the entry of that id (as the list has it, shown in the desktop's menu) offers
// the action (a desktop-entry action id, e.g. "menu"). Windows: never.
bool app_has_action(const std::string& id, const std::string& action);

}  // namespace platform
