#pragma once
// The pages on Windows: one WebView2 controller per page window, on the environment of
// the installed runtime. Everything here runs on the main thread (the thread of the
// event loop, which is also the COM apartment the runtime calls back on).
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/win32/webview2_loader.h"
#include "util/result.h"

namespace platform::win32 {

// The pages' own origin: requests to it are answered from the built-in assets, and
// only pages of it may call the program or stay loaded.
inline constexpr const char* kPageOrigin = "https://velorin.example";

// Whether the address belongs to the pages' own origin (platform/page_front.h says how
// an address of it is served).
bool is_own_page(std::string_view uri);

// What the host needs from the application backend (the pages' calls go to the front,
// platform/page_front.h).
struct PageHostServices {
  std::function<std::optional<app::Asset>(std::string_view path)> asset;
};

class PageHost {
 public:
  // Creates the runtime's environment with its user data in `user_data`, pumping this
  // thread's messages until the runtime has answered. The error is a French log line.
  static util::Result<std::unique_ptr<PageHost>> start(webview2::Runtime runtime,
                                                       const std::filesystem::path& user_data,
                                                       PageHostServices services);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Gives the window its page (asynchronously: the controller arrives later).
  void attach(HWND window, const app::WindowSettings& settings);
  // Closes the window's page; called before the window goes.
  void detach(HWND window);
  // The window's client area changed size or the window moved.
  void resize(HWND window);
  void moved(HWND window);
  // Gives the page the keyboard focus.
  void focus(HWND window);
  // Posts a bridge message to the window's page; false when it has none that could take it.
  bool deliver(HWND window, const std::string& message);

  struct Shared;

 private:
  explicit PageHost(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::win32
