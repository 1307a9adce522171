/*
 * Builds the settings that the desktop framework needs to open the program's windows and serve
 * their pages. The overlay is configured up front together with the asset hook, while settings for
 * a small window are made per call from its label and size. The hook answers none when either the
 * lookup or the load of a path fails.
 */
#include "lib/context.h"

#include <nlohmann/json.hpp>

#include "desk/win/windows.h"
#include "lib/assets.h"

namespace velorin::lib {

AppContext generated_context() {
  AppContext context;
  context.config.identifier = kIdentifier;
  platform::app::WindowSettings overlay;
  overlay.label = "overlay";
  overlay.title = "velorin-overlay";
  overlay.page = "/index.html";
  overlay.width = desk::win::kOverlayWidth;
  overlay.height = desk::win::kOverlayHeight;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  overlay.focusable = true;
  overlay.resizable = true;
  context.config.windows.push_back(overlay);
  // Captures nothing, so the hook stays valid after the local context is returned.
  context.hooks.asset = [](std::string_view path) -> std::optional<platform::app::Asset> {
    const EmbeddedAsset* asset = find_asset(path);
    if (asset == nullptr) return std::nullopt;
    auto bytes = load_asset(path);
    if (!bytes) return std::nullopt;
    return platform::app::Asset{std::string(asset->mime), std::move(*bytes)};
  };
  return context;
}

platform::app::WindowSettings ui_window_settings(const std::string& label, double width, double height) {
  platform::app::WindowSettings settings;
  settings.label = label;
  // With the label "bar" the title is "velorin-bar" and the script sets window.__VELORIN_UI =
  // "bar"; the page is the same for every label.
  settings.title = "velorin-" + label;
  settings.page = "/ui.html";
  // The label as a string literal, so the page global holds it as text.
  settings.init_script = "window.__VELORIN_UI = " + nlohmann::json(label).dump() + ";";
  settings.width = width;
  settings.height = height;
  settings.always_on_top = true;
  settings.skip_taskbar = true;
  settings.focusable = true;
  settings.resizable = false;
  return settings;
}

}  // namespace velorin::lib
