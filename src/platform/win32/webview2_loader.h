#pragma once
// Finds the WebView2 runtime installed on this machine and opens its client DLL: what the
// SDK's loader DLL would do, without that DLL. No private copy of the runtime is ever
// used, and nothing but the registrations below decides which DLL is loaded.
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/webview2.h"
#include "util/result.h"

namespace platform::win32::webview2 {

// One place where an installer records a runtime: a hive and the key below it that holds
// the value "EBWebView" (the versioned install folder).
struct Registration {
  HKEY hive;
  std::wstring key;
};

// Where the installers record the runtime, in search order: per machine first, then per
// user; in each, the stable runtime, then the Beta, Dev and Canary channels.
std::vector<Registration> installed_registrations();

// An installed runtime: its versioned folder and the client DLL inside it.
struct RuntimeLocation {
  std::filesystem::path folder;
  std::filesystem::path client_dll;
  std::array<unsigned, 4> version{};
};

// "a.b.c.d" with four decimal parts, nothing otherwise.
std::optional<std::array<unsigned, 4>> parse_version(std::wstring_view text);

// The oldest runtime that has every interface the page host uses.
inline constexpr std::array<unsigned, 4> kMinimumVersion{86, 0, 616, 0};

// The first registration that names an existing folder of a recent enough runtime whose
// client DLL for this process's architecture is there; nothing when there is none.
std::optional<RuntimeLocation> find_runtime(const std::vector<Registration>& registrations);

// The client DLL, loaded, with its creation export. Unloads on destruction when the DLL
// says it may.
class Runtime {
 public:
  Runtime() = default;
  Runtime(HMODULE module, CreateEnvironmentFunction create_function) : module_(module), create_(create_function) {}
  Runtime(Runtime&& other) noexcept;
  Runtime& operator=(Runtime&& other) noexcept;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  CreateEnvironmentFunction create() const { return create_; }
  explicit operator bool() const { return create_ != nullptr; }

 private:
  void unload();
  HMODULE module_ = nullptr;
  CreateEnvironmentFunction create_ = nullptr;
};

// Loads the DLL from its full path only (no search of other folders).
util::Result<Runtime> load_runtime(const RuntimeLocation& location);

}  // namespace platform::win32::webview2
