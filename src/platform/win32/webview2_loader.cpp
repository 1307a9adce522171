/*
 * Gets from registry entries to a loaded WebView2 client DLL. The list of keys goes to
 * find_runtime, which reads each one, derives a version from the folder's name and returns the
 * first location that passes every check. load_runtime then opens that DLL and hands the module to
 * a Runtime, which owns it from there on. A registration that fails a check is skipped silently,
 * while a failed load comes back as an error with a message.
 */
#include "platform/win32/webview2_loader.h"

#include <system_error>
#include <utility>

#include "platform/win32/wide.h"

namespace platform::win32::webview2 {
namespace {

// The runtime's product codes: the stable runtime, then the Beta, Dev and Canary channels.
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

// The client DLL's folder for the architecture of this process.
constexpr const wchar_t* architecture_folder() {
#if defined(_M_ARM64) || defined(__aarch64__)
  return L"arm64";
#elif defined(_M_X64) || defined(__x86_64__)
  return L"x64";
#else
  return L"x86";
#endif
}

// A missing key, a value that isn't REG_SZ, and a size of zero or of 64 KiB and more all give
// nothing, so the caller handles one failure case.
std::optional<std::wstring> read_string(HKEY hive, const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  // The installers write into the 32-bit view of the registry, on 64-bit Windows too.
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  std::optional<std::wstring> value;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ && bytes > 0 &&
      bytes < 64 * 1024) {
    // Sized from the first query, with one spare element because registry strings may be stored
    // without a terminator: 10 bytes give 5 + 1 characters.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = bytes;
    // The value can change between the two queries, so the type is checked again, and one that has
    // outgrown the buffer fails here.
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // Cuts to the bytes really read, then drops terminators, which would otherwise become part
      // of the path.
      text.resize(got / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      value = std::move(text);
    }
  }
  RegCloseKey(opened);
  return value;
}

bool at_least(const std::array<unsigned, 4>& version, const std::array<unsigned, 4>& minimum) {
  return version >= minimum;
}

}  // namespace

std::vector<Registration> installed_registrations() {
  std::vector<Registration> all;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* channel : kChannels)
      all.push_back({hive, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel});
  return all;
}

std::optional<std::array<unsigned, 4>> parse_version(std::wstring_view text) {
  std::array<unsigned, 4> parts{};
  std::size_t index = 0;
  std::size_t digits = 0;
  unsigned long long current = 0;
  for (const wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      current = current * 10 + static_cast<unsigned>(c - L'0');
      // Nine digits at most, so a part never exceeds 999999999 and the cast to unsigned loses
      // nothing.
      if (++digits > 9) return std::nullopt;
    } else if (c == L'.' && digits > 0 && index < 3) {
      parts[index++] = static_cast<unsigned>(current);
      current = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  // Refuses "1.2.3" (index 2) and "1.2.3." (no digits after the last dot).
  if (index != 3 || digits == 0) return std::nullopt;
  parts[3] = static_cast<unsigned>(current);
  return parts;
}

std::optional<RuntimeLocation> find_runtime(const std::vector<Registration>& registrations) {
  for (const auto& registration : registrations) {
    const auto folder_text = read_string(registration.hive, registration.key, L"EBWebView");
    if (!folder_text || folder_text->empty()) continue;
    // A path ending in a separator has an empty filename; its parent is the same folder without
    // the separator.
    std::filesystem::path folder(*folder_text);
    // The versioned folder's own name is the runtime's version.
    if (!folder.has_filename()) folder = folder.parent_path();
    const auto version = parse_version(folder.filename().wstring());
    if (!version || !at_least(*version, kMinimumVersion)) continue;
    RuntimeLocation location;
    location.folder = folder;
    location.client_dll = folder / L"EBWebView" / architecture_folder() / L"EmbeddedBrowserWebView.dll";
    location.version = *version;
    std::error_code error;
    // A relative folder would depend on the current directory. With the error_code overload, a
    // file that can't be examined counts as absent instead of throwing.
    if (!folder.is_absolute() || !std::filesystem::is_regular_file(location.client_dll, error)) continue;
    return location;
  }
  return std::nullopt;
}

Runtime::Runtime(Runtime&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), create_(std::exchange(other.create_, nullptr)) {}

Runtime& Runtime::operator=(Runtime&& other) noexcept {
  if (this != &other) {
    // Lets go of the module held so far before its handle is overwritten.
    unload();
    module_ = std::exchange(other.module_, nullptr);
    create_ = std::exchange(other.create_, nullptr);
  }
  return *this;
}

Runtime::~Runtime() { unload(); }

void Runtime::unload() {
  if (module_ == nullptr) return;
  // The runtime's objects may outlive the last call into it; it says when it may go.
  using CanUnload = HRESULT(STDMETHODCALLTYPE*)();
  const auto can_unload =
      reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  // Without the export, or on any answer but S_OK, the module stays loaded and only the handle is
  // forgotten.
  if (can_unload != nullptr && can_unload() == S_OK) FreeLibrary(module_);
  module_ = nullptr;
  create_ = nullptr;
}

util::Result<Runtime> load_runtime(const RuntimeLocation& location) {
  // Its own folder first for the DLL's own dependencies; never the current directory.
  const HMODULE module = LoadLibraryExW(location.client_dll.c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr)
    return util::fail("chargement de " + narrow(location.client_dll.wstring()) + " : " + error_text(GetLastError()));
  const auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, kCreateEnvironmentExport)));
  if (create == nullptr) {
    // No Runtime owns the module yet, so it must be freed by hand here.
    FreeLibrary(module);
    return util::fail(narrow(location.client_dll.wstring()) + " n'a pas de fonction de création");
  }
  return Runtime(module, create);
}

}  // namespace platform::win32::webview2
