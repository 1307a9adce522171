// The five Windows settings against the real registry (wine has one), with the broadcast
// that tells running programs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "sys/windows/settings.h"

namespace velorin {
namespace {

// Writes and reads Windows settings through sys::windows, checking the raw registry values, the
// word read back and the text broadcast to other programs. The fixture saves six registry values
// before each test and puts them back afterwards. It also owns a hidden window whose procedure,
// record_settings, collects the broadcasts. The tests run no message loop, so a broadcast must
// have reached that window by the time write_setting returns.
constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kAdvanced = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

// The window procedure is a plain function with no access to the fixture, so it finds the running
// test's list here. Null outside a test, when nothing is recorded.
std::vector<std::wstring>* g_broadcasts = nullptr;

LRESULT CALLBACK record_settings(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The message can come without a text, in which case lparam is 0 and there is no string to copy.
  if (message == WM_SETTINGCHANGE && g_broadcasts != nullptr && lparam != 0) {
    g_broadcasts->push_back(reinterpret_cast<const wchar_t*>(lparam));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

struct Saved {
  const wchar_t* key;
  const wchar_t* value;
  // Stays false for a value that was not there, which tells TearDown to delete whatever the test
  // wrote.
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data = {};
};

class SettingsWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& saved : saved_) {
      DWORD size = 0;
      // The first call has no buffer and only asks for the size, the second fetches the data. The
      // type is kept as well, so the value goes back as it was.
      if (RegGetValueW(HKEY_CURRENT_USER, saved.key, saved.value, RRF_RT_ANY, &saved.type, nullptr, &size) ==
          ERROR_SUCCESS) {
        saved.data.resize(size);
        saved.present = RegGetValueW(HKEY_CURRENT_USER, saved.key, saved.value, RRF_RT_ANY, &saved.type,
                                     saved.data.data(), &size) == ERROR_SUCCESS;
      }
    }
    WNDCLASSW klass{};
    klass.lpfnWndProc = record_settings;
    klass.hInstance = GetModuleHandleW(nullptr);
    klass.lpszClassName = L"VelorinSettingsTest";
    // The class is not unregistered between tests, so in a later test this call fails and the
    // existing class serves; the check is on the window instead.
    RegisterClassW(&klass);
    // A hidden top-level window: broadcasts reach it, like any running program's.
    window_ = CreateWindowExW(0, klass.lpszClassName, L"settings test", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              klass.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    g_broadcasts = &broadcasts_;
  }
  void TearDown() override {
    // Comes before DestroyWindow, which still sends messages to the procedure.
    g_broadcasts = nullptr;
    if (window_ != nullptr) DestroyWindow(window_);
    for (const auto& saved : saved_) {
      if (saved.present) {
        RegSetKeyValueW(HKEY_CURRENT_USER, saved.key, saved.value, saved.type, saved.data.data(),
                        static_cast<DWORD>(saved.data.size()));
      } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, saved.key, saved.value);
      }
    }
  }
  // Goes straight to the registry, so it announces nothing; ReadingRules relies on that when it
  // expects no broadcast.
  static void set_raw(const wchar_t* key, const wchar_t* value, DWORD type, std::vector<BYTE> bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, value, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  static DWORD dword(const wchar_t* key, const wchar_t* value) {
    // Remains when the value is missing, and differs from the 0 and 1 that the tests expect.
    DWORD data = 0xFFFF;
    DWORD size = sizeof data;
    RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size);
    return data;
  }

  std::vector<Saved> saved_ = {{kPersonalize, L"AppsUseLightTheme"}, {kPersonalize, L"SystemUsesLightTheme"},
                               {kPersonalize, L"EnableTransparency"}, {kAdvanced, L"HideFileExt"},
                               {kAdvanced, L"Hidden"},               {kAdvanced, L"TaskbarAl"}};
  HWND window_ = nullptr;
  std::vector<std::wstring> broadcasts_;
};

TEST_F(SettingsWin32, ThemeWritesBothValuesAndBroadcastsTheColours) {
  // Surrounding spaces, quotes and the capital are accepted; the setting reads back as plain
  // clair.
  ASSERT_TRUE(sys::windows::write_setting("windows", "theme", " 'Clair' ").ok());
  EXPECT_EQ(dword(kPersonalize, L"AppsUseLightTheme"), 1u);
  EXPECT_EQ(dword(kPersonalize, L"SystemUsesLightTheme"), 1u);
  // Two values are written, but only one broadcast goes out.
  EXPECT_EQ(broadcasts_, std::vector<std::wstring>{L"ImmersiveColorSet"});
  EXPECT_EQ(sys::windows::read_setting("windows", "theme").value(), "clair");
  ASSERT_TRUE(sys::windows::write_setting("windows", "theme", "sombre").ok());
  EXPECT_EQ(dword(kPersonalize, L"SystemUsesLightTheme"), 0u);
  EXPECT_EQ(sys::windows::read_setting("windows", "theme").value(), "sombre");
}

TEST_F(SettingsWin32, ExplorerSettingsBroadcastTheShellState) {
  ASSERT_TRUE(sys::windows::write_setting("windows", "extensions", "afficher").ok());
  EXPECT_EQ(dword(kAdvanced, L"HideFileExt"), 0u);
  EXPECT_EQ(broadcasts_, std::vector<std::wstring>{L"ShellState"});
  EXPECT_EQ(sys::windows::read_setting("windows", "extensions").value(), "afficher");
}

TEST_F(SettingsWin32, ReadingRules) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kAdvanced, L"HideFileExt");
  EXPECT_EQ(sys::windows::read_setting("windows", "extensions").value(), "masquer");  // missing: the second option
  // A number that matches neither option reads as inconnu, unlike a missing value.
  set_raw(kAdvanced, L"Hidden", REG_DWORD, {0, 0, 0, 0});
  EXPECT_EQ(sys::windows::read_setting("windows", "fichiers-caches").value(), "inconnu");
  // In big-endian order these bytes are 1, centre; taken as little-endian they would be 16777216.
  set_raw(kAdvanced, L"TaskbarAl", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1});
  EXPECT_EQ(sys::windows::read_setting("windows", "barre-des-taches").value(), "centre");
  set_raw(kPersonalize, L"EnableTransparency", REG_BINARY, {1, 0, 0, 0});
  EXPECT_EQ(sys::windows::read_setting("windows", "transparence").value(), "non");  // unreadable type
  // A word that belongs to another setting is refused with the two valid options, and nothing is
  // broadcast.
  EXPECT_EQ(sys::windows::write_setting("windows", "barre-des-taches", "sombre").error(),
            i18n::pick("barre-des-taches se règle sur gauche ou centre", "barre-des-taches can be set to gauche or centre"));
  EXPECT_TRUE(broadcasts_.empty());
}

}  // namespace
}  // namespace velorin
