// Installed apps: the PowerShell reply, the name folding, the lookup and its cache.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sys/windows/apps.h"

namespace velorin {
namespace {
using sys::windows::StartApp;

// Recorded from Get-StartApps | ConvertTo-Json -Compress on a French Windows 11.
constexpr const char* kRecorded =
    "[{\"Name\":\"Bloc-notes\",\"AppID\":\"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\\\notepad.exe\"},"
    "{\"Name\":\"Calculatrice\",\"AppID\":\"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App\"},"
    "{\"Name\":\"Visual Studio Code\",\"AppID\":\"Microsoft.VisualStudioCode\"},"
    "{\"Name\":\"Code Insiders Tools\",\"AppID\":\"Contoso.CodeInsiders\"},"
    "{\"Name\":\"Paramètres\",\"AppID\":\"windows.immersivecontrolpanel_cw5n1h2txyewy!microsoft.windows.immersivecontrolpanel\"}]\r\n";

// The reply's trailing line break is accepted, and entries keep their order, which the indexes
// below rely on.
TEST(StartApps, ParsesTheRecordedReply) {
  const auto apps = sys::windows::parse_start_apps_reply(kRecorded);
  ASSERT_EQ(apps.size(), 5u);
  EXPECT_EQ(apps[0].Name, "Bloc-notes");
  // The backslash is escaped twice in the recording, once for C++ and once for JSON, so four in
  // the source become one here.
  EXPECT_EQ(apps[0].AppID, "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\notepad.exe");
  EXPECT_EQ(apps[4].Name, "Paramètres");
}

// The reply is taken whole or not at all: it must be a single array whose entries each have both
// members as strings. Anything else gives an empty list, without an exception.
TEST(StartApps, RefusesEverythingElse) {
  for (const char* reply : {
           "",
           "{\"Name\":\"Bloc-notes\",\"AppID\":\"x\"}",             // one app alone
           "[{\"Name\":\"a\"}]",                                     // a member missing
           "[{\"Name\":\"a\",\"AppID\":3}]",                         // not a string
           "[1]",
           "Get-StartApps : not recognized\n[]",                     // text before the array
           "[] x",                                                   // text after it
       }) {
    EXPECT_TRUE(sys::windows::parse_start_apps_reply(reply).empty()) << reply;
  }
  // Blank space around the array and unknown members are tolerated.
  EXPECT_EQ(sys::windows::parse_start_apps_reply(" \t\r\n[{\"Name\":\"a\",\"AppID\":\"b\",\"Other\":1}] \n").size(), 1u);
}

// Folding lowers case, turns hyphens and underscores into spaces and strips certain accents. It
// isn't a general accent removal: "ñ", "ÿ" and "œ" come through unchanged, so a query must contain
// them to match.
TEST(StartApps, FoldingIsItsOwn) {
  EXPECT_EQ(sys::windows::fold_app_name("Bloc-Notes_Pro"), "bloc notes pro");
  EXPECT_EQ(sys::windows::fold_app_name("PARAMÈTRES Ïle Ôte Ûn Ç"), "parametres ile ote un c");
  EXPECT_EQ(sys::windows::fold_app_name("ñ ÿ œ"), "ñ ÿ œ");
}

// The stem is what follows the last slash or backslash, less its last extension. A leading dot
// doesn't start an extension, so ".hidden" stays whole, while ".." gives nothing. With no path,
// the cut is still at the last dot, which leaves just "Microsoft" for the calculator.
TEST(StartApps, AppIdStems) {
  EXPECT_EQ(sys::windows::app_id_stem("{GUID}\\notepad.exe"), "notepad");
  EXPECT_EQ(sys::windows::app_id_stem("Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"), "Microsoft");
  EXPECT_EQ(sys::windows::app_id_stem("C:/x/.hidden"), ".hidden");
  EXPECT_EQ(sys::windows::app_id_stem("a\\.."), "");
  EXPECT_EQ(sys::windows::app_id_stem("org.gnome.Calculator.desktop"), "org.gnome.Calculator");
}

TEST(StartApps, Lookups) {
  const auto apps = sys::windows::parse_start_apps_reply(kRecorded);
  // match_start_app expects a name that is already folded, so the query is folded first. An empty
  // string stands for no match.
  const auto query = [&](const char* name) -> std::string {
    const auto found = sys::windows::match_start_app(sys::windows::fold_app_name(name), apps);
    return found ? found->Name : "";
  };
  EXPECT_EQ(query("Bloc-notes"), "Bloc-notes");
  EXPECT_EQ(query("bloc notes"), "Bloc-notes");
  EXPECT_EQ(query("CALCULATRICE"), "Calculatrice");
  EXPECT_EQ(query("notepad"), "Bloc-notes");           // the AppID's file stem
  // Two names hold this word. "Visual Studio Code" has 18 characters and "Code Insiders Tools" 19,
  // so the first wins even though the word opens the second.
  EXPECT_EQ(query("code"), "Visual Studio Code");      // the shorter name holding the word
  EXPECT_EQ(query("vs"), "");                          // words need 3 bytes
  EXPECT_EQ(query("parametres"), "Paramètres");
  EXPECT_EQ(query("photos"), "");
}

// The cache gets its loader, clock and background starter from here, so tests count loads, move
// time by hand and decide when a background refresh runs.
class CacheTest : public ::testing::Test {
 protected:
  // The lambdas capture the fixture, so later changes to list and now are seen by a cache that
  // already exists.
  sys::windows::StartAppsCache make() {
    return sys::windows::StartAppsCache(
        [this] {
          ++loads;
          return list;
        },
        [this] { return now; }, [this](std::function<void()> body) { started.push_back(std::move(body)); });
  }
  std::vector<StartApp> list = {{"Calculatrice", "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"}};
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int loads = 0;
  // Bodies are kept and not run, which leaves a refresh waiting until a test calls it.
  std::vector<std::function<void()>> started;
};

// The query is folded and its outer spaces ignored. The first lookup has no list yet, so it loads
// one before answering.
TEST_F(CacheTest, FirstLookupLoadsInlineAndStores) {
  auto cache = make();
  EXPECT_EQ(cache.find(" calculatrice ").value().AppID, "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(cache.snapshot().size(), 1u);
  EXPECT_TRUE(cache.find("Calculatrice"));
  EXPECT_EQ(loads, 1);  // answered from the cache
}

// An empty result is treated as a failed load, so it must not be kept as if no apps were
// installed.
TEST_F(CacheTest, AnEmptyLoadIsNotStored) {
  list.clear();
  auto cache = make();
  EXPECT_FALSE(cache.find("calculatrice"));
  EXPECT_EQ(loads, 2);  // the refresh, then one direct load
  EXPECT_TRUE(cache.snapshot().empty());
}

TEST_F(CacheTest, OldListsAreRefreshedBehindTheLookup) {
  auto cache = make();
  cache.refresh();
  // A list exactly 300 seconds old still counts as fresh, so no refresh is started. One more
  // second makes it old.
  now += std::chrono::seconds(300);
  EXPECT_TRUE(cache.find("calculatrice"));
  EXPECT_TRUE(started.empty());
  now += std::chrono::seconds(1);
  list = {{"Bloc-notes", "{GUID}\\notepad.exe"}};
  EXPECT_TRUE(cache.find("calculatrice"));  // the old list answers
  // Checked before the index below is used. The stale lookup started one refresh and didn't wait
  // for it.
  ASSERT_EQ(started.size(), 1u);
  // Running the body replaces the list: the calculator is no longer found, and the new entry
  // answers by its file stem.
  started[0]();
  EXPECT_FALSE(cache.find("calculatrice"));
  EXPECT_EQ(cache.find("notepad").value().AppID, "{GUID}\\notepad.exe");
}

}  // namespace
}  // namespace velorin
