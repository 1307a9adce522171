// The UI Automation walk, the password detection and the form steps through the
// program's own declarations, against a fake UI Automation client object registered in
// this test's own registry hive (wine cannot create the system's). The fake hands its
// pattern objects out behind a plain IUnknown, as COM allows: only a QueryInterface
// reaches the pattern.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "agent/form.h"
#include "i18n/i18n.h"
#include "platform/accessibility.h"
#include "support/wait.h"
#include "uia/snapshot.h"
#include "util/wiring.h"

namespace velorin {
namespace {

constexpr wchar_t kServerKey[] = L"Software\\Classes\\CLSID\\{ff48dba4-60ef-4201-aa87-54103eef594e}";

// The fake server registered for the current user, and a plain window in front.
class FakeAutomation : public ::testing::Test {
 protected:
  // Windows looks up a class in the user's classes first. Wine reads only the machine's,
  // so there the server goes into the machine's classes of the test's own prefix, and
  // only when no class of that name is registered there already.
  void SetUp() override {
    register_in(HKEY_CURRENT_USER);
    HKEY existing = nullptr;
    if (running_on_wine() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, KEY_READ, &existing) != ERROR_SUCCESS) {
      register_in(HKEY_LOCAL_MACHINE);
      machine_registered_ = true;
    }
    if (existing != nullptr) RegCloseKey(existing);
    const std::wstring dll = std::filesystem::absolute(VELORIN_FAKE_UIA).wstring();
    module_ = LoadLibraryW(dll.c_str());
    ASSERT_NE(module_, nullptr);
    journal_ = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(module_, "fake_uia_journal")));
    ASSERT_NE(journal_, nullptr);
    journal_();
    thread_ = std::thread([this] { run_window(); });
    ASSERT_TRUE(test::wait_until([this] { return window_.load() != nullptr; }));
    if (!test::wait_until([this] { return GetForegroundWindow() == window_.load(); }))
      GTEST_SKIP() << "no window can come in front here (no display)";
  }
  void TearDown() override {
    if (HWND w = window_.load()) PostMessageW(w, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    RegDeleteTreeW(HKEY_CURRENT_USER, kServerKey);
    if (machine_registered_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServerKey);
    if (module_ != nullptr) FreeLibrary(module_);
  }
  std::string journal() { return journal_(); }

  static bool running_on_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }

  void register_in(HKEY hive) {
    const std::wstring dll = std::filesystem::absolute(VELORIN_FAKE_UIA).wstring();
    const std::wstring server = std::wstring(kServerKey) + L"\\InprocServer32";
    ASSERT_EQ(RegSetKeyValueW(hive, server.c_str(), nullptr, REG_SZ, dll.c_str(),
                              static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const wchar_t both[] = L"Both";
    ASSERT_EQ(RegSetKeyValueW(hive, server.c_str(), L"ThreadingModel", REG_SZ, both, sizeof both), ERROR_SUCCESS);
  }

  void run_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(hwnd, message, wparam, lparam);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelorinFakeAutomationTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Formulaire", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420,
                                260, nullptr, nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(hwnd);
    window_.store(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
  }

  bool machine_registered_ = false;
  HMODULE module_ = nullptr;
  const char* (*journal_)() = nullptr;
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
};

const uia::UiElement* find(const uia::UiSnapshot& snapshot, const std::string& name) {
  for (const auto& e : snapshot.elements)
    if (e.name == name) return &e;
  return nullptr;
}

TEST_F(FakeAutomation, TheWalkSeesTheControlsAndThePasswordWithoutReadingIt) {
  std::string reach;
  std::thread([&reach] {
    auto window = uia::foreground_element();
    reach = window ? "" : window.error();
  }).join();
  ASSERT_EQ(reach, "") << journal();
  uia::UiSnapshot snapshot;
  // On a thread of its own, as the question pipeline runs it.
  std::thread([&snapshot] { snapshot = uia::snapshot_foreground(); }).join();
  EXPECT_EQ(snapshot.title, "Formulaire");
  EXPECT_EQ(snapshot.window, std::to_string(reinterpret_cast<std::uintptr_t>(window_.load())));
  EXPECT_TRUE(snapshot.has_password);
  ASSERT_EQ(snapshot.elements.size(), 3u) << journal();
  const auto* name = find(snapshot, "Identifiant");
  const auto* accept = find(snapshot, "J'accepte");
  const auto* send = find(snapshot, "Envoyer");
  ASSERT_TRUE(name != nullptr && accept != nullptr && send != nullptr);
  EXPECT_EQ(name->role, "champ");
  EXPECT_EQ(accept->role, "case à cocher");
  EXPECT_EQ(send->role, "bouton");
  EXPECT_EQ(find(snapshot, "Clé"), nullptr);  // the password field is never listed
  ASSERT_TRUE(send->rect.has_value());
  EXPECT_EQ(send->rect->width, 200);
  EXPECT_EQ(send->rect->y, 160);
  const std::string seen = journal();
  EXPECT_EQ(seen.find("a password was read"), std::string::npos) << seen;
}

TEST_F(FakeAutomation, FormStepsReachThePatternsThroughQueryInterface) {
  uia::UiSnapshot snapshot;
  std::thread([&snapshot] { snapshot = uia::snapshot_foreground(); }).join();
  const auto* name = find(snapshot, "Identifiant");
  const auto* accept = find(snapshot, "J'accepte");
  const auto* send = find(snapshot, "Envoyer");
  ASSERT_TRUE(name != nullptr && accept != nullptr && send != nullptr);
  journal();

  std::vector<std::string> bubble;
  agent::FormServices services = agent::form_services().defaults();
  services.show = [&bubble](const std::string& text, const std::optional<std::string>&) { bubble.push_back(text); };
  services.await_yes = [] { return true; };
  util::Installed<agent::FormServices> wired(agent::form_services(), services);
  const std::vector<agent::FormAction> steps{agent::form_action::Fill{name->id, "Zoé Dupont"},
                                             agent::form_action::Click{accept->id},
                                             agent::form_action::Click{send->id}};
  std::thread([&] { agent::fill_form(steps, snapshot, true, 11, false); }).join();
  const std::string seen = journal();
  EXPECT_NE(seen.find("value Identifiant=Zoé Dupont\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("toggle J'accepte\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("invoke Envoyer\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("without QueryInterface"), std::string::npos) << seen;
  ASSERT_FALSE(bubble.empty());
  EXPECT_NE(bubble.back().find(i18n::pick("1 champ", "1 field")), std::string::npos) << bubble.back();
}

}  // namespace
}  // namespace velorin
