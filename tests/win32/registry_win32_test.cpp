// The registry rules against the real registry (under wine in CI).
#include <gtest/gtest.h>

#include <windows.h>

#include "autostart.h"
#include "platform/env.h"
#include "platform/win32/registry.h"
#include "util/utf.h"

namespace velorin {
namespace {

// Runs the registry wrapper and the autostart switch against the current user's real hive and
// compares their answers with what plain Win32 calls report. RegistryTest works under one scratch
// tree that it deletes after each test. AutostartWin32 uses the real Run key, so it clears its one
// value there both before and after each test. Its run_value reads that value back without going
// through the autostart code.
constexpr const char* kTestKey = "Software\\VelorinTests\\Registry";
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryTest : public ::testing::Test {
 protected:
  // Deletes the parent of kTestKey, not just the key, so the next run again has to create the
  // missing parents.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelorinTests"); }
};

TEST_F(RegistryTest, CreatesMissingParentsAndReadsValuesPastTheFirstBuffer) {
  auto result = platform::registry::create_current_user(kTestKey);
  ASSERT_TRUE(result.ok()) << result.error();
  platform::registry::Key& key = **result;

  // i * 7 cut to a byte goes through all 256 values before repeating, so a piece copied to a wrong
  // offset shows up unless it is off by a multiple of 256.
  std::vector<std::uint8_t> big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(key.set("big", platform::registry::kBinary, big), 0u);
  const auto value = platform::registry::read_raw_value(key, "big");
  ASSERT_TRUE(value.ok()) << value.status;
  EXPECT_EQ(value.type, platform::registry::kBinary);
  EXPECT_EQ(value.bytes, big);

  const auto text = platform::registry::read_raw_value(key, "missing");
  EXPECT_EQ(text.status, platform::registry::kFileNotFound);
}

TEST_F(RegistryTest, AMissingKeyFailsAsNotFoundWithItsStatus) {
  const auto opened = platform::registry::open_current_user_read("Software\\VelorinTests\\Missing");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.failure().kind, util::ErrorKind::not_found) << opened.error();
  EXPECT_EQ(opened.failure().code, platform::registry::kFileNotFound);
  EXPECT_EQ(opened.failure().call, "RegOpenKeyExW");
}

TEST_F(RegistryTest, TypesAboveQwordAreRefused) {
  auto result = platform::registry::create_current_user(kTestKey);
  ASSERT_TRUE(result.ok()) << result.error();
  platform::registry::Key& key = **result;
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
  // The registry stores a type number it does not know, so the write succeeds; the refusal comes
  // from read_raw_value. 12 is one above REG_QWORD (11), which is still accepted below.
  ASSERT_EQ(key.set("odd", 12, bytes), 0u);
  EXPECT_EQ(platform::registry::read_raw_value(key, "odd").status, 222u);
  ASSERT_EQ(key.set("qword", platform::registry::kQword, {1, 0, 0, 0, 0, 0, 0, 0}), 0u);
  EXPECT_TRUE(platform::registry::read_raw_value(key, "qword").ok());
}

class AutostartWin32 : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velorin"); }
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Velorin"); }

  static std::optional<std::pair<DWORD, std::wstring>> run_value() {
    wchar_t data[4096] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    // RRF_NOEXPAND keeps environment strings as stored. A missing value, or one larger than the
    // 8192-byte buffer, comes back as nullopt.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Velorin", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::make_pair(type, std::wstring(data));
  }
};

TEST_F(AutostartWin32, OnWritesTheQuotedExecutablePathAsText) {
  EXPECT_FALSE(autostart::is_enabled());
  EXPECT_TRUE(autostart::set(true));
  const auto value = run_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->first, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->second, L"\"" + platform::executable_path()->wstring() + L"\"");
  EXPECT_TRUE(autostart::is_enabled());
  // The result is the state left behind, not whether the call worked: off gives false, and so does
  // off again once the value is gone.
  EXPECT_FALSE(autostart::set(false));
  EXPECT_FALSE(run_value());
  EXPECT_FALSE(autostart::set(false));
}

TEST_F(AutostartWin32, OnlyTextTypesCountAndOnReplacesOthers) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 1;
  RegSetValueExW(key, L"Velorin", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  EXPECT_FALSE(autostart::is_enabled());
  const wchar_t other[] = L"C:\\other\\velorin.exe\0";
  RegSetValueExW(key, L"Velorin", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
  EXPECT_TRUE(autostart::is_enabled());  // another copy of the program still counts
  RegCloseKey(key);
  // Autostart already counts as enabled here, yet the value must still be rewritten: its type goes
  // from REG_EXPAND_SZ to REG_SZ.
  EXPECT_TRUE(autostart::set(true));
  EXPECT_EQ(run_value()->first, static_cast<DWORD>(REG_SZ));
}

TEST_F(AutostartWin32, AnUnknownExecutableWritesNothing) {
  // Without a path, turning on leaves no value and answers false. Turning off needs no path: the
  // last set removes the value although it is given nullopt.
  EXPECT_FALSE(autostart::set(true, std::nullopt));
  EXPECT_FALSE(run_value());
  EXPECT_TRUE(autostart::set(true, std::filesystem::path("C:\\Program Files\\Velorin\\velorin.exe")));
  EXPECT_EQ(run_value()->second, L"\"C:\\Program Files\\Velorin\\velorin.exe\"");
  EXPECT_FALSE(autostart::set(false, std::nullopt));
  EXPECT_FALSE(run_value());
}

}  // namespace
}  // namespace velorin
