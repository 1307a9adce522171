#pragma once
// The apps the user can start from the desktop's own menu, by display name.
#include <string>
#include <vector>

namespace platform {

struct InstalledApp {
  std::string name;  // the display name, in the user's language where the desktop has one
  std::string id;    // Windows: the Start menu's AppID; Linux: the desktop-file id ("org.gnome.Calculator.desktop")
};

// The list in the desktop's order; empty on any failure. Slow (seconds on Windows):
// Windows runs PowerShell's Get-StartApps without a window; Linux reads the desktop
// entries of the XDG data folders, the hidden and NoDisplay ones left out.
std::vector<InstalledApp> list_installed_apps();

}  // namespace platform
