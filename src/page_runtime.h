#pragma once
// What the program says when this system has no engine to show its pages (on Windows:
// the WebView2 runtime is not installed), in the user's language.
#include <functional>
#include <string>

namespace velorin::page_runtime {

// Where the user gets the runtime.
inline constexpr const char* kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

struct Notice {
  std::string title;
  std::string text;  // names kDownloadPage
};

// The notice in the UI language.
Notice missing_notice();

// Says it: one log line, then the message through `tell` (the program hands in a
// message box; tests a recorder). Called once per launch by the application backend.
void report_missing(const std::function<void(const std::string& title, const std::string& text)>& tell);

}  // namespace velorin::page_runtime
