#pragma once
// The program's built-in configuration for the desktop framework.
#include <string>

#include "platform/app.h"

namespace velorin::lib {

inline constexpr const char* kProductName = "velorin";
inline constexpr const char* kVersion = VELORIN_VERSION;
inline constexpr const char* kIdentifier = "org.morvane.velorin";

struct AppContext {
  platform::app::AppConfig config;  // identity and the configured window "overlay"
  platform::app::Hooks hooks;       // the built-in assets and the program's handlers
};

// The context: the one configured window and the asset server; built once at start.
AppContext generated_context();

// The settings of a small window ("prompt", "bar", "highlight") with the page ui.html.
platform::app::WindowSettings ui_window_settings(const std::string& label, double width, double height);

}  // namespace velorin::lib
