// The Windows page host against a fake WebView2 runtime registered as the installed one:
// the loader's search, the four windows' pages served from the built-in assets, the
// init script, page calls and their replies, events, refused navigations and windows,
// and the clean end when no runtime is installed. The fake has no browser: what a real
// runtime draws (transparency, the pages themselves) cannot be seen here.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/assets.h"
#include "log.h"
#include "page_runtime.h"
#include "platform/app.h"
#include "platform/page_bridge.h"
#include "platform/page_front.h"
#include "platform/win32/page_host.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/wide.h"
#include "support/page_front_contract.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace velorin {
namespace {

namespace app = platform::app;
namespace wv = platform::win32::webview2;
using nlohmann::json;
using namespace std::chrono_literals;

// The loader test expects this key first in both hives, at index 0 for the machine and 4 for the
// user. Registering the fake under it per user puts it where the real search looks.
constexpr const wchar_t* kStableClientState =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Made absolute before it is registered: the loader passes over a relative folder, as its own test
// below checks.
std::filesystem::path fake_runtime_folder() { return std::filesystem::absolute(VELORIN_FAKE_WEBVIEW2_DIR); }

// Whether a real runtime is registered per machine: it would be found before the fake.
bool machine_runtime_installed() {
  std::vector<wv::Registration> machine;
  // Only HKEY_LOCAL_MACHINE entries are kept because PrivateUserHive redirects HKEY_CURRENT_USER
  // alone. A per-machine runtime cannot be hidden by it and comes earlier in the search, so the
  // tests that need the fake, or no runtime at all, are skipped when one is found.
  for (const auto& r : wv::installed_registrations())
    if (r.hive == HKEY_LOCAL_MACHINE) machine.push_back(r);
  return wv::find_runtime(machine).has_value();
}

bool can_create_windows() {
  // The probe has no WS_VISIBLE style, so it never appears on the screen, and it is destroyed at
  // once. Only whether the system creates it matters.
  const HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

// Points this process's HKEY_CURRENT_USER at a fresh key of its own for the scope. The
// runtime a test registers "per user" is then seen by that test alone: other tests, and
// other test programs sharing the wine prefix (whose registry is common to all), keep the
// real per-user hive and never find the fake there, nor lose it under their feet.
class PrivateUserHive {
 public:
  // The key's name joins the process id and a counter: the second hive of process 1234 is "1234-2"
  // under the common parent. The key is created before the override, while HKEY_CURRENT_USER still
  // means the real hive. Keep one instance alive at a time: destroying one brings the real hive
  // back for the whole process.
  PrivateUserHive() {
    static std::atomic<int> counter{0};
    root_ = std::wstring(kPrivateHivesKey) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr) != ERROR_SUCCESS)
      return;
    // The override holds for the whole process, every thread included, but not for the programs it
    // starts. When it fails, or when the key could not be created, ok_ stays false and the tests
    // stop at their check of ok().
    ok_ = RegOverridePredefKey(HKEY_CURRENT_USER, key_) == ERROR_SUCCESS;
  }
  ~PrivateUserHive() {
    // This has to come first. root_ is a path in the real hive, so with the override still active
    // the deletion below would look for it inside the private key and leave the real one behind.
    if (ok_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (key_ != nullptr) RegCloseKey(key_);
    // The whole tree goes, including the parent keys that ScopedRegistryValue creates on its way
    // and does not remove.
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    // The common parent goes with the last hive (it stays while another process has one).
    RegDeleteKeyW(HKEY_CURRENT_USER, kPrivateHivesKey);
  }
  // A copy would undo the override and delete the same key a second time, while the first object
  // still counts on both.
  PrivateUserHive(const PrivateUserHive&) = delete;
  PrivateUserHive& operator=(const PrivateUserHive&) = delete;
  bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kPrivateHivesKey = L"Software\\VelorinPageHostTests";
  std::wstring root_;
  HKEY key_ = nullptr;
  bool ok_ = false;
};

// Writes one string value under HKCU (32-bit view, as the installers do) for the scope.
class ScopedRegistryValue {
 public:
  ScopedRegistryValue(std::wstring key, const std::wstring& value) : key_(std::move(key)) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS)
      return;
    // The size is in bytes and includes the final null, as REG_SZ data requires: a value of 3
    // characters is stored as (3 + 1) * 2 = 8 bytes.
    ok_ = RegSetValueExW(opened, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(opened);
  }
  // Removes the key itself, not just the value, and does so even when the constructor failed. Give
  // it a key of its own with no subkeys, never one that others use. Parent keys created with it
  // stay until the private hive is deleted.
  ~ScopedRegistryValue() { RegDeleteKeyExW(HKEY_CURRENT_USER, key_.c_str(), KEY_WOW64_32KEY, 0); }
  bool ok() const { return ok_; }

 private:
  std::wstring key_;
  bool ok_ = false;
};

// The fake runtime's own controls, reached through the same loaded DLL as the program's.
class FakeRuntime {
 public:
  // Loading the same path again in one process gives the same module, so the controls found here
  // act on the very instance the program uses. The reference held by module_ also keeps that
  // instance and its journal loaded after the program has let go of it, which the checks after
  // app::run depend on.
  FakeRuntime() {
    const auto dll = fake_runtime_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    module_ = LoadLibraryW(dll.c_str());
    if (module_ == nullptr) return;
    journal_ = reinterpret_cast<Journal>(reinterpret_cast<void*>(GetProcAddress(module_, "fake_webview2_journal")));
    act_ = reinterpret_cast<Act>(reinterpret_cast<void*>(GetProcAddress(module_, "fake_webview2_act")));
    reset_ = reinterpret_cast<Reset>(reinterpret_cast<void*>(GetProcAddress(module_, "fake_webview2_reset")));
    // The tests count journal entries from zero, for example exactly one "create_environment", so
    // nothing recorded by an earlier test may remain.
    if (reset_ != nullptr) reset_();
  }
  ~FakeRuntime() {
    if (reset_ != nullptr) reset_();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // To be checked before the other methods are used: journal() and act() call through these
  // pointers without testing them.
  bool ok() const { return journal_ != nullptr && act_ != nullptr && reset_ != nullptr; }

  json journal() const {
    // The journal may grow between two calls: read until it fits.
    std::string text(journal_(nullptr, 0) + 4096, '\0');
    // The export returns the size it needs even when the buffer is too small. If the first call
    // says 1000, the buffer is 5096 bytes; should the journal reach 6000 meanwhile, the result
    // exceeds the buffer, which becomes 10096 for the next try. The 4096 spare bytes make a second
    // try rare.
    for (;;) {
      const std::size_t size = journal_(text.data(), text.size());
      if (size <= text.size()) {
        text.resize(size);
        return json::parse(text);
      }
      text.assign(size + 4096, '\0');
    }
  }
  // Takes a fresh snapshot at each call and keeps the journal's order. That makes it fit for
  // polling from the driver thread while the program is still adding entries.
  std::vector<json> calls(const std::string& name) const {
    std::vector<json> found;
    for (const auto& entry : journal())
      if (entry["call"] == name) found.push_back(entry);
    return found;
  }
  // The export answers 0 when it accepts the action. The drivers below ignore this result and
  // judge by what the journal shows afterwards.
  bool act(const json& action) const { return act_(action.dump().c_str()) == 0; }

 private:
  using Journal = std::size_t (*)(char*, std::size_t);
  using Act = int (*)(const char*);
  using Reset = void (*)();
  HMODULE module_ = nullptr;
  Journal journal_ = nullptr;
  Act act_ = nullptr;
  Reset reset_ = nullptr;
};

// Waits for a condition, checked every few milliseconds, up to a generous bound.
bool eventually(const std::function<bool()>& condition) { return test::wait_until(condition, 30s, 10ms); }

// Reads two digits per byte: "3c68" gives 0x3c and 0x68, that is "<h". A lone last digit is
// dropped, and a pair that does not start with a hexadecimal digit makes std::stoi throw, which
// fails the test.
std::string text_of_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The program's own built pages, as the program serves them.
std::optional<app::Asset> built_in_page(std::string_view path) {
  // Both the table entry, for the MIME type, and the bytes are needed. A path missing from either
  // gives nullopt, which the page must see as a 404; the first test checks that with /missing.js.
  const auto* entry = lib::find_asset(path);
  auto bytes = lib::load_asset(path);
  if (entry == nullptr || !bytes) return std::nullopt;
  return app::Asset{std::string(entry->mime), std::move(*bytes)};
}

// Settings that follow from the label: only "prompt" can take the focus, and "overlay" alone has
// no script of its own. The per-window checks in the first test rely on these same rules, so
// change both together.
app::WindowSettings window(const std::string& label, const std::string& page, double width, double height) {
  app::WindowSettings w;
  w.label = label;
  w.title = "velorin-" + label;
  w.page = page;
  // Dumping the label as JSON adds the quotes and escapes it, so "bar" becomes window.__VELORIN_UI
  // = "bar"; and is valid JavaScript.
  w.init_script = label == "overlay" ? "" : "window.__VELORIN_UI = " + json(label).dump() + ";";
  w.width = width;
  w.height = height;
  w.focusable = label == "prompt";
  w.resizable = false;
  return w;
}

// The process id separates test programs running side by side, and the counter separates the runs
// inside one process, so no two runs of the program share an identifier.
std::string unique_identifier() {
  static std::atomic<int> counter{0};
  return "org.morvane.velorin.pages-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// ---------------------------------------------------------------- the loader

TEST(WebView2Loader, ReadsFourPartVersions) {
  struct Case {
    const wchar_t* text;
    std::optional<std::array<unsigned, 4>> version;
  };
  // A version is exactly four non-empty parts made of digits. The last case, 1234567890, would
  // still fit in a 32-bit unsigned number, so it shows that the length of a part is limited before
  // overflow becomes possible.
  const Case cases[] = {
      {L"120.0.2210.91", std::array<unsigned, 4>{120, 0, 2210, 91}},
      {L"86.0.616.0", std::array<unsigned, 4>{86, 0, 616, 0}},
      {L"120.0.2210", std::nullopt},
      {L"120.0.2210.91.1", std::nullopt},
      {L"120..2210.91", std::nullopt},
      {L"v120.0.2210.91", std::nullopt},
      {L"", std::nullopt},
      {L"1234567890.0.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wv::parse_version(c.text), c.version) << platform::win32::narrow(c.text);
}

TEST(WebView2Loader, TakesTheFirstUsableRegistrationInOrder) {
  test::TempDir dir;
  // A runtime folder with its client DLL, one too old, one without the DLL and a newer one
  // registered after the first usable one.
  const auto make = [&](const std::string& version, bool with_dll) {
    // The folder is named after its version, which is where the loader gets the version from. The
    // two bytes written as the DLL are enough because find_runtime only looks for the file and
    // does not load it.
    const auto folder = std::filesystem::absolute(dir.path() / version);
    std::filesystem::create_directories(folder / "EBWebView" / "x64");
    if (with_dll) test::write_file(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", "MZ");
    return folder;
  };
  const auto good = make("120.0.2210.91", true);
  const auto old = make("85.0.564.44", true);
  const auto empty = make("121.0.2277.83", false);
  const auto newer = make("122.0.2365.52", true);
  // Declared before the registrations so that it is destroyed after them: they must be deleted
  // while HKEY_CURRENT_USER still points at the private hive.
  PrivateUserHive hive;
  ASSERT_TRUE(hive.ok());
  const std::wstring base = L"Software\\Loader";
  {
    ScopedRegistryValue missing_folder(base + L"\\a", (dir.path() / "122.0.0.0").wstring());
    ScopedRegistryValue too_old(base + L"\\b", old.wstring());
    ScopedRegistryValue no_dll(base + L"\\c", empty.wstring());
    ScopedRegistryValue usable(base + L"\\d", good.wstring());
    ScopedRegistryValue relative(base + L"\\e", L"120.0.2210.91");
    ScopedRegistryValue later(base + L"\\f", newer.wstring());
    ASSERT_TRUE(usable.ok());
    const auto at = [&](const wchar_t* name) { return wv::Registration{HKEY_CURRENT_USER, base + L"\\" + name}; };

    // Each entry before "d" fails for one reason: no key, a folder that does not exist, version 85
    // too old, no DLL, a relative path. "d" then wins with version 120 although "f" holds 122, so
    // the order of the list decides and not the highest version.
    const auto found = wv::find_runtime({at(L"none"), at(L"a"), at(L"b"), at(L"c"), at(L"e"), at(L"d"), at(L"f")});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->folder, good);
    EXPECT_EQ(found->client_dll, good / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
    EXPECT_EQ(found->version, (std::array<unsigned, 4>{120, 0, 2210, 91}));
    // The same refused entries without a usable one give nothing, so none of them serves as a
    // fallback.
    EXPECT_FALSE(wv::find_runtime({at(L"a"), at(L"b"), at(L"c"), at(L"e")}).has_value());
  }
}

TEST(WebView2Loader, SearchesPerMachineThenPerUserForEveryChannel) {
  const auto all = wv::installed_registrations();
  // Eight entries are four channels in two hives: indexes 0 to 3 are per machine and 4 to 7 per
  // user, with the stable channel leading each half.
  ASSERT_EQ(all.size(), 8u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].hive, i < 4 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER) << i;
    // With a start position of 0, rfind can match only at the beginning, so this tests for a
    // prefix.
    EXPECT_EQ(all[i].key.rfind(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{", 0), 0u) << i;
  }
  EXPECT_EQ(all[0].key, kStableClientState);
  EXPECT_EQ(all[4].key, kStableClientState);
}

TEST(PageOrigin, OnlyTheProgramsOwnAddressesCount) {
  for (const char* own : {"https://velorin.example", "https://velorin.example/", "https://velorin.example/ui.html?x#y"})
    EXPECT_TRUE(platform::win32::is_own_page(own)) << own;
  // A plain prefix comparison would accept the first two. In one the own host is only the
  // beginning of a longer name, and in the other it is the user part before "@", the real host
  // being evil.test. The scheme counts as well, so http is refused.
  for (const char* other : {"https://velorin.example.evil.test/", "https://velorin.example@evil.test/",
                            "http://velorin.example/", "https://elsewhere.example/", "about:blank", ""})
    EXPECT_FALSE(platform::win32::is_own_page(other)) << other;
  const auto asset_path = [](std::string_view uri) {
    return platform::front::asset_path(uri, platform::win32::kPageOrigin);
  };
  // The query and the fragment are dropped before the asset is looked up, and the bare origin
  // stands for /index.html. An address outside the origin gives no path at all.
  EXPECT_EQ(asset_path("https://velorin.example/assets/a.js?v=1#top"), "/assets/a.js");
  EXPECT_EQ(asset_path("https://velorin.example"), "/index.html");
  EXPECT_FALSE(asset_path("https://elsewhere.example/index.html").has_value());
}

// ---------------------------------------------------------------- the program on the fake runtime

class PagesOnFakeRuntime : public ::testing::Test {
 protected:
  // The fixture's members are already built when this runs, and a skip or a failed assertion here
  // keeps the test body from running. The conditions that depend on the machine come first, so
  // that they are reported as skips and not as failures.
  void SetUp() override {
    if (machine_runtime_installed()) GTEST_SKIP() << "a real WebView2 runtime is installed per machine";
    if (!can_create_windows())
      GTEST_SKIP() << "no display: wine creates no top-level windows without an X server (run under "
                      "scripts/with-display.sh)";
    ASSERT_TRUE(hive.ok());
    ASSERT_TRUE(fake.ok()) << fake_runtime_folder();
    ASSERT_TRUE(registration.ok());
  }

  PrivateUserHive hive;  // first made, last gone: the registration below lives in it
  FakeRuntime fake;
  ScopedRegistryValue registration{kStableClientState, fake_runtime_folder().wstring()};
  test::TempDir profile;
};

// app::run holds the test's own thread while a driver thread waits for journal entries, plays the
// page's part through the fake and ends the loop with app::quit. The driver only records problems;
// the assertions follow once the loop is over and the thread joined.
TEST_F(PagesOnFakeRuntime, FourWindowsGetTheirPagesCallsEventsAndRefusals) {
  app::AppConfig config;
  config.identifier = unique_identifier();
  config.windows = {window("overlay", "/index.html", 900, 760)};
  config.page_data_folder = std::filesystem::absolute(profile.path() / "WebView2");

  app::Hooks hooks;
  hooks.asset = built_in_page;
  std::atomic<int> calls{0};
  // Returning false leaves the answer to the host, which replies "command nope not found".
  // Returning true promises a reply later through call.reply. The counter goes up before the
  // command is examined, so unknown commands count too.
  hooks.page_call = [&calls](app::PageCall call) {
    ++calls;
    if (call.command != "echo") return false;
    const json args = json::parse(call.arguments);
    // Answered from another thread, as the slow commands do.
    std::thread([call, v = args.value("v", 0)] {
      call.reply(true, json{{"v", v + 1}, {"from", call.window}}.dump());
    }).detach();
    return true;
  };
  bool engine_missing = false;
  hooks.page_engine_missing = [&engine_missing] { engine_missing = true; };
  // The overlay comes from the configuration and the other three from here, so both ways of
  // creating a window are covered. TRY ends the setup with the error of the first window that
  // cannot be created.
  hooks.setup = []() -> util::Status {
    // The three small windows are created at run time, as the setup sequence does.
    for (const auto& w : {window("prompt", "/ui.html", 400, 64), window("bar", "/ui.html", 520, 60),
                          window("highlight", "/ui.html", 120, 48)})
      TRY(app::create_window(w));
    return {};
  };

  // What the driver saw, checked once the loop has ended.
  std::map<std::string, int> view_of;  // label -> the fake's view number
  std::vector<std::string> problems;
  // problems and view_of are written by this thread alone and read by the test only after join, so
  // they need no lock.
  std::thread driver([&] {
    const auto fail = [&](const std::string& what) {
      problems.push_back(what);
      // Without this the loop would go on after the driver has given up, and app::run would not
      // return.
      app::quit(2);
    };
    if (!eventually([&] { return fake.calls("response").size() >= 4; })) return fail("the four pages were not served");
    for (const auto& entry : fake.calls("controller")) {
      for (const char* label : {"overlay", "prompt", "bar", "highlight"}) {
        const auto handle = app::native_handle(label);
        // The fake numbers its views itself. Comparing the parent window recorded for each
        // controller with the program's own handle gives the label of each view, without assuming
        // an order of creation.
        if (handle && static_cast<std::uint64_t>(*handle) == entry["parent"].get<std::uint64_t>())
          view_of[label] = entry["view"].get<int>();
      }
    }
    if (view_of.size() != 4) return fail("the controllers do not belong to the four windows");
    const int overlay = view_of["overlay"];
    const std::string source = "https://velorin.example/index.html";
    const auto posted_to = [&](int view) {
      std::vector<json> messages;
      // The text of a posted message is JSON inside the journal's JSON, so it is parsed a second
      // time.
      for (const auto& entry : fake.calls("posted"))
        if (entry["view"] == view) messages.push_back(json::parse(entry["text"].get<std::string>()));
      return messages;
    };

    // Page calls: answered, rejected by name, and ignored from a foreign page.
    fake.act({{"view", overlay},
              {"do", "message"},
              {"source", source},
              {"text", R"({"id":1,"cmd":"echo","args":{"v":41}})"}});
    fake.act(
        {{"view", overlay}, {"do", "message"}, {"source", source}, {"text", R"({"id":2,"cmd":"nope","args":{}})"}});
    fake.act({{"view", overlay},
              {"do", "message"},
              {"source", "https://elsewhere.example/"},
              {"text", R"({"id":3,"cmd":"echo","args":{"v":1}})"}});
    fake.act({{"view", overlay}, {"do", "message"}, {"source", source}, {"text", "not a call"}});
    fake.act({{"view", overlay},
              {"do", "message"},
              {"source", source},
              {"text", R"({"id":4,"cmd":"echo","args":{"v":9}})"}});
    if (!eventually([&] { return posted_to(overlay).size() >= 3; })) return fail("the page calls were not answered");

    // Events: to one window, then to all.
    app::emit("ping", R"({"to":"bar"})", std::string("bar"));
    app::emit("ping", R"("all")", std::nullopt);
    if (!eventually([&] { return posted_to(view_of["bar"]).size() >= 2 && posted_to(view_of["prompt"]).size() >= 1; }))
      return fail("the events were not delivered");

    // Leaving the program's pages, and new windows, are refused.
    fake.act({{"view", overlay}, {"do", "navigate"}, {"uri", "https://elsewhere.example/"}});
    fake.act({{"view", overlay}, {"do", "navigate"}, {"uri", "https://velorin.example.evil.test/index.html"}});
    fake.act({{"view", overlay}, {"do", "new_window"}, {"uri", "https://elsewhere.example/"}});
    fake.act({{"view", overlay}, {"do", "request"}, {"uri", "https://velorin.example/missing.js"}});
    // The fifth response is the one for missing.js, after the four pages.
    if (!eventually([&] { return fake.calls("response").size() >= 5 && !fake.calls("new_window").empty(); }))
      return fail("the refusals were not recorded");
    app::quit(0);
  });
  const int exit_code = app::run(config, std::move(hooks));
  // Joined before the first assertion: a failing ASSERT leaves the function, and destroying a
  // thread that was not joined would end the whole test program.
  driver.join();
  ASSERT_TRUE(problems.empty()) << problems.front() << "\n" << fake.journal().dump(1);
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(engine_missing);

  const json journal = fake.journal();
  const auto all = [&](const std::string& name) { return fake.calls(name); };
  const auto for_view = [&](const std::string& name, int view) {
    std::vector<json> found;
    for (const auto& entry : all(name))
      if (entry["view"] == view) found.push_back(entry);
    return found;
  };

  // One environment, on the installed runtime, with its profile in the given folder.
  const auto environments = all("create_environment");
  ASSERT_EQ(environments.size(), 1u);
  EXPECT_EQ(environments[0]["runtime_type"], 0);
  EXPECT_EQ(std::filesystem::path(platform::win32::widen(environments[0]["user_data"].get<std::string>())),
            config.page_data_folder);
  EXPECT_TRUE(std::filesystem::is_directory(config.page_data_folder));

  for (const auto& [label, view] : view_of) {
    SCOPED_TRACE(label);
    const std::string page = label == "overlay" ? "/index.html" : "/ui.html";
    // Transparent background, visible inside its window, no developer tools.
    const auto background = for_view("background", view);
    ASSERT_EQ(background.size(), 1u);
    // An alpha of 0 is full transparency.
    EXPECT_EQ(background[0]["a"], 0);
    EXPECT_FALSE(for_view("visible", view).empty());
    bool dev_tools_off = false;
    for (const auto& s : for_view("setting", view))
      if (s["name"] == "AreDevToolsEnabled" && s["value"] == 0) dev_tools_off = true;
    EXPECT_TRUE(dev_tools_off);

    // The bridge and the window's own script, once, before the page is loaded.
    const auto scripts = for_view("script", view);
    ASSERT_EQ(scripts.size(), 1u);
    const std::string script = scripts[0]["text"];
    EXPECT_NE(script.find(platform::page_bridge::kScript), std::string::npos);
    if (label != "overlay") {
      EXPECT_NE(script.find("window.__VELORIN_UI = \"" + label + "\";"), std::string::npos);
    }
    // script_at is the position of the window's script and navigate_at that of its first
    // navigation. Zero also means "not found": with no navigation recorded, navigate_at stays 0
    // and the comparison below fails, as it should.
    std::size_t script_at = 0, navigate_at = 0;
    for (std::size_t i = 0; i < journal.size(); ++i) {
      // Some entries, such as the creation of the environment, may carry no view; the default of
      // -1 lets them be passed over.
      if (journal[i].value("view", -1) != view) continue;
      if (journal[i]["call"] == "script") script_at = i;
      if (journal[i]["call"] == "navigate" && navigate_at == 0) navigate_at = i;
    }
    EXPECT_LT(script_at, navigate_at);

    // The page from the built-in assets, through the filter on the own origin.
    const auto filters = for_view("filter", view);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0]["uri"], "https://velorin.example/*");
    const auto navigations = for_view("navigate", view);
    ASSERT_FALSE(navigations.empty());
    EXPECT_EQ(navigations[0]["uri"], "https://velorin.example" + page);
    const auto responses = for_view("response", view);
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses[0]["uri"], "https://velorin.example" + page);
    EXPECT_EQ(responses[0]["status"], 200);
    EXPECT_NE(responses[0]["headers"].get<std::string>().find("Content-Type: text/html"), std::string::npos);
    const auto expected = lib::load_asset(page);
    ASSERT_TRUE(expected.has_value());
    // Compared byte for byte with the asset. The journal holds the body as hexadecimal because
    // JSON text cannot carry arbitrary bytes.
    EXPECT_EQ(text_of_hex(responses[0]["body_hex"]), std::string(expected->begin(), expected->end()));

    // Closed when the program ended.
    EXPECT_EQ(for_view("close", view).size(), 1u);
  }

  const int overlay = view_of["overlay"];
  std::vector<json> replies;
  for (const auto& entry : for_view("posted", overlay)) {
    const json message = json::parse(entry["text"].get<std::string>());
    // The overlay is sent replies and events through the same channel; only replies have an "id".
    if (message.contains("id")) replies.push_back(message);
  }
  ASSERT_EQ(replies.size(), 3u) << json(replies).dump();
  std::map<int, json> by_id;
  // Keyed by id because the echo replies come from threads of their own and may arrive in a
  // different order from the calls.
  for (const auto& r : replies) by_id[r["id"].get<int>()] = r;
  EXPECT_EQ(by_id[1], (json{{"id", 1}, {"ok", true}, {"result", {{"v", 42}, {"from", "overlay"}}}}));
  EXPECT_EQ(by_id[2], (json{{"id", 2}, {"ok", false}, {"error", "command nope not found"}}));
  EXPECT_EQ(by_id[4]["result"]["v"], 10);
  // Tested with contains, since reading by_id[3] would itself insert an entry.
  EXPECT_FALSE(by_id.contains(3)) << "a foreign page's call was answered";
  // Ids 1, 2 and 4: the unknown command is counted because it does reach the hook.
  EXPECT_EQ(calls.load(), 3) << "the foreign or malformed message reached the program";

  // Events: the bar got its own and the common one, the others only the common one.
  for (const auto& [label, view] : view_of) {
    std::vector<json> events;
    for (const auto& entry : for_view("posted", view)) {
      const json message = json::parse(entry["text"].get<std::string>());
      if (message.contains("event")) events.push_back(message);
    }
    std::vector<json> expected;
    if (label == "bar") expected.push_back(json{{"event", "ping"}, {"payload", {{"to", "bar"}}}});
    expected.push_back(json{{"event", "ping"}, {"payload", "all"}});
    // Comparing whole lists checks the order too: the bar's own event was emitted before the
    // common one.
    EXPECT_EQ(events, expected) << label;
  }

  // Refusals.
  std::map<std::string, bool> cancelled;
  for (const auto& entry : for_view("navigation", overlay)) cancelled[entry["uri"]] = entry["cancelled"];
  // at() throws for an address that was never recorded, so a navigation that did not take place
  // fails the test instead of passing as "not cancelled".
  EXPECT_FALSE(cancelled.at("https://velorin.example/index.html"));
  EXPECT_TRUE(cancelled.at("https://elsewhere.example/"));
  EXPECT_TRUE(cancelled.at("https://velorin.example.evil.test/index.html"));
  const auto windows = for_view("new_window", overlay);
  ASSERT_EQ(windows.size(), 1u);
  // Handled with no window given is how a WebView2 host turns down a new window: the runtime then
  // opens none itself.
  EXPECT_TRUE(windows[0]["handled"].get<bool>());
  EXPECT_FALSE(windows[0]["window_given"].get<bool>());
  bool missing_is_404 = false;
  for (const auto& entry : for_view("response", overlay))
    if (entry["uri"] == "https://velorin.example/missing.js") missing_is_404 = entry["status"] == 404;
  EXPECT_TRUE(missing_is_404);
}

// The host's contract, with the same cases and checks as the Linux host's.
TEST_F(PagesOnFakeRuntime, EveryMessageIsAnsweredOnceEventsArriveAndWindowsFollowTheirLabel) {
  namespace contract = test::page_front;
  app::AppConfig config;
  config.identifier = unique_identifier();
  config.windows = {window("one", "/index.html", 300, 200), window("two", "/index.html", 300, 200)};
  config.page_data_folder = std::filesystem::absolute(profile.path() / "WebView2");
  app::Hooks hooks;
  hooks.asset = built_in_page;
  hooks.page_call = [](app::PageCall call) { return contract::answer_call(std::move(call)); };
  // The contract's counter runs on for the whole process, so only the difference from this value
  // belongs to this test.
  const int calls_before = contract::calls_seen();
  const auto cases = contract::call_cases();
  std::map<std::string, int> view_of;
  std::vector<std::string> problems;
  const auto posted_to = [&](int view) {
    std::vector<json> messages;
    for (const auto& entry : fake.calls("posted"))
      if (entry["view"] == view) messages.push_back(json::parse(entry["text"].get<std::string>()));
    return messages;
  };
  // Events have no id and read as 0 here, so this cannot be asked about id 0. The wait below
  // leaves out the cases with that id for the same reason.
  const auto answered = [&](int view, std::int64_t id) {
    for (const auto& message : posted_to(view))
      if (message.value("id", std::int64_t{0}) == id) return true;
    return false;
  };
  std::thread driver([&] {
    // Used where going on makes no sense. Later failures are only added to problems, so that one
    // run reports as many of them as it can.
    const auto stop = [&](const std::string& why) {
      problems.push_back(why);
      app::quit(2);
    };
    if (!eventually([&] { return fake.calls("response").size() >= 2; })) return stop("the pages were not served");
    for (const auto& entry : fake.calls("controller"))
      for (const char* label : {"one", "two"}) {
        const auto handle = app::native_handle(label);
        if (handle && static_cast<std::uint64_t>(*handle) == entry["parent"].get<std::uint64_t>())
          view_of[label] = entry["view"].get<int>();
      }
    if (view_of.size() != 2) return stop("the controllers do not belong to the two windows");
    const int one = view_of["one"];
    for (const auto& c : cases)
      fake.act({{"view", one},
                {"do", "message"},
                {"source", c.refused ? "https://elsewhere.example/" : "https://velorin.example/index.html"},
                {"text", c.text}});
    // Answered on the loop's thread, in order, after every message before it.
    fake.act({{"view", one},
              {"do", "message"},
              {"source", "https://velorin.example/index.html"},
              {"text", R"({"id":99,"cmd":"fail","args":{}})"}});
    // Id 99 was sent last, so its answer shows that the messages before it have been handled,
    // including those that must get no reply. The cases marked only_where_bound are not waited
    // for.
    if (!eventually([&] {
          for (const auto& c : cases)
            if (c.id != 0 && !c.only_where_bound && !answered(one, c.id)) return false;
          return answered(one, 99);
        }))
      problems.push_back("not every message was answered");
    app::emit("ping", R"({"to":"two"})", std::string("two"));
    app::emit("ping", R"("all")", std::nullopt);
    if (!eventually([&] { return posted_to(view_of["two"]).size() >= 2 && !posted_to(one).empty(); }))
      problems.push_back("the events did not all arrive");
    // Done from the driver thread before quitting, while the loop is still there to serve the
    // window operations.
    for (auto& problem : contract::check_window_operations()) problems.push_back(std::move(problem));
    app::quit(0);
  });
  const int exit_code = app::run(config, std::move(hooks));
  driver.join();
  EXPECT_EQ(exit_code, 0);
  for (const auto& problem : problems) ADD_FAILURE() << problem;
  ASSERT_EQ(view_of.size(), 2u);

  // A list for each case, not a single answer, so that a message answered twice can be noticed.
  std::map<std::string, std::vector<contract::Answer>> got;
  std::vector<json> events_one, events_two;
  for (const auto& message : posted_to(view_of["one"])) {
    if (message.contains("event")) events_one.push_back(message["payload"]);
    const auto reply = contract::read_reply(message);
    if (!reply) continue;
    for (const auto& c : cases)
      if (c.id == reply->first) got[c.name].push_back(reply->second);
  }
  for (const auto& message : posted_to(view_of["two"]))
    if (message.contains("event")) events_two.push_back(message["payload"]);
  for (const auto& problem : contract::check_answers(got, false)) ADD_FAILURE() << problem;
  // echo, fail, twice, nope and the last fail; nothing refused, malformed or too large
  // reached the program.
  EXPECT_EQ(contract::calls_seen() - calls_before, 5);
  EXPECT_EQ(events_one, (std::vector<json>{"all"}));
  EXPECT_EQ(events_two, (std::vector<json>{json{{"to", "two"}}, "all"}));
}

// ---------------------------------------------------------------- no runtime at all

TEST(PagesWithoutRuntime, TheUserIsToldOnceAndTheProgramEndsCleanly) {
  if (machine_runtime_installed()) GTEST_SKIP() << "a WebView2 runtime is installed per machine";
  // An empty per-user hive: no runtime registered per user, whatever else shares the prefix.
  PrivateUserHive hive;
  ASSERT_TRUE(hive.ok());
  // Makes sure the premise holds: with the per-user hive empty and no machine runtime, the search
  // must come back with nothing before the program is run.
  ASSERT_FALSE(wv::find_runtime(wv::installed_registrations()).has_value());
  test::DataFolders folders;
  app::AppConfig config;
  config.identifier = unique_identifier();
  config.windows = {window("overlay", "/index.html", 900, 760)};
  app::Hooks hooks;
  bool set_up = false;
  hooks.setup = [&set_up]() -> util::Status {
    set_up = true;
    return {};
  };
  std::vector<std::string> told;
  int missing = 0;
  // The real report runs, but the function that would show the message is replaced by one that
  // stores it, so no dialog waits for a click.
  hooks.page_engine_missing = [&] {
    ++missing;
    page_runtime::report_missing([&told](const std::string&, const std::string& text) { told.push_back(text); });
  };

  EXPECT_EQ(app::run(config, std::move(hooks)), 1);
  EXPECT_EQ(missing, 1);
  // The setup hook must not run when the engine is missing, as it would create windows that have
  // no pages.
  EXPECT_FALSE(set_up);
  EXPECT_FALSE(app::window_exists("overlay"));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(page_runtime::kDownloadPage), std::string::npos);
  const std::string log = test::read_file(log::path());
  // One line in the whole log, and the next check finds the full message in it, so it was logged
  // exactly once.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(told[0]), std::string::npos) << log;
}


// ---------------------------------------------------------------- the real program, no runtime

// The windows of a process with a window class, visible or not.
std::vector<HWND> windows_of(DWORD process, const wchar_t* window_class) {
  // EnumWindows takes a plain function, so its lambda cannot capture. What it looks for and what
  // it finds travel through this structure, whose address is passed as the LPARAM.
  struct Search {
    DWORD process;
    const wchar_t* window_class;
    std::vector<HWND> found;
  } search{process, window_class, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner == s.process && std::wstring_view(name) == s.window_class) s.found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring window_text(HWND hwnd) {
  // One more than the reported length leaves room for the final null. GetWindowTextW returns the
  // count without it, and the string is cut to that: a title of 7 characters uses a buffer of 8
  // and ends with 7.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The longest static text inside a message box: its message.
std::wstring message_of(HWND box) {
  std::wstring longest;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        auto& best = *reinterpret_cast<std::wstring*>(data);
        // A message box may show its icon in a Static control too, with little or no text, which
        // is why the longest text is taken. The class name is compared without regard to case.
        if (lstrcmpiW(name, L"Static") == 0) {
          std::wstring text = window_text(child);
          if (text.size() > best.size()) best = std::move(text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return longest;
}

TEST(ProgramWithoutRuntime, ShowsTheMessageOnceAndEndsWithoutAWindow) {
  // The program reads the real per-user hive: nothing of these tests is ever registered there.
  if (wv::find_runtime(wv::installed_registrations())) GTEST_SKIP() << "a WebView2 runtime is installed here";
  if (!can_create_windows()) GTEST_SKIP() << "no display: wine shows no message box without an X server";
  test::DataFolders folders;  // inherited by the program: its log lands here

  const std::filesystem::path exe = std::filesystem::absolute(VELORIN_EXE);
  // CreateProcessW may write into its command line, so it needs a buffer of its own and not a
  // literal. The quotes keep a path with spaces in one piece.
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folders.root().c_str(), &si, &pi))
      << platform::win32::error_text(GetLastError());
  std::vector<HWND> boxes_seen;
  std::vector<HWND> pages_seen;
  std::wstring title;
  std::wstring text;
  // Every message box the program shows is read and closed, until it ends.
  const bool ended = eventually([&] {
    // Looked for at each poll, because a page window that opened and closed again before the end
    // would leave no trace afterwards.
    for (HWND page : windows_of(pi.dwProcessId, L"Velorin.PageWindow"))
      if (std::find(pages_seen.begin(), pages_seen.end(), page) == pages_seen.end()) pages_seen.push_back(page);
    for (HWND box : windows_of(pi.dwProcessId, L"#32770")) {
      if (!IsWindowVisible(box)) continue;
      // A box stays open over several polls; remembering its handle counts it once, and its title
      // and message are read only the first time.
      if (std::find(boxes_seen.begin(), boxes_seen.end(), box) == boxes_seen.end()) {
        boxes_seen.push_back(box);
        title = window_text(box);
        text = message_of(box);
      }
      // Posted again at each poll while the box is visible, in case an earlier message came too
      // soon. Posting does not wait, so a stuck program cannot block the test.
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    // A timeout of 0 only asks whether the process has ended and returns at once.
    return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  });
  // A program that never ends is stopped here so that it does not outlive the test. The wait that
  // follows lets it finish before its exit code is read, and the handles are closed before the
  // first ASSERT can leave the function.
  if (!ended) TerminateProcess(pi.hProcess, 99);
  WaitForSingleObject(pi.hProcess, 10000);
  DWORD exit_code = 0;
  GetExitCodeProcess(pi.hProcess, &exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(exit_code, 1u);
  EXPECT_EQ(boxes_seen.size(), 1u);
  EXPECT_TRUE(pages_seen.empty()) << "a page window was created";
  // The expected title and text come from the function that supplies the notice, so a change of
  // wording needs no change here.
  const auto notice = page_runtime::missing_notice();
  EXPECT_EQ(platform::win32::narrow(title), notice.title);
  EXPECT_EQ(platform::win32::narrow(text), notice.text);
  // Said once in the log too.
  const std::string log = test::read_file(folders.local() / "state" / "velorin.log");
  std::size_t times = 0;
  // Counts the occurrences by searching again from one character after each match, until none is
  // left.
  for (auto at = log.find(notice.text); at != std::string::npos; at = log.find(notice.text, at + 1)) ++times;
  EXPECT_EQ(times, 1u) << log;
}
}  // namespace
}  // namespace velorin
