/*
 * Pins how the look of the character is read from its file, written back and chosen from the menu,
 * and how one run keeps it in memory. Parsing and menu matching work on values alone, so their
 * tests mostly compare compact JSON. The store tests go through a cache that outlasts a single
 * test, so their fixture empties it before and after each one and supplies temporary data folders.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "appearance/appearance.h"
#include "support/test_support.h"

namespace velorin {
namespace {

// nlohmann::json sorts object keys, so the expected strings list corner, placement, scale and size
// in that order, whatever the order in the file.
std::string compact(const Appearance& a) { return appearance::to_json(a).dump(); }

TEST(AppearanceFile, ReadsMemberByMemberWithDefaults) {
  // The scale follows from the size, not from the file: large gives 1.35 though the file says 9. A
  // corner is kept only with the placement "corner", where a missing one becomes bottom-right.
  // Names match by exact case, so "Small" falls back to medium, as does a size of the wrong type.
  const std::pair<const char*, const char*> cases[] = {
      {"", R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})"},
      {"[1,2]", R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})"},
      {"{not json", R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})"},
      {R"({"placement":"corner"})", R"({"corner":"bottom-right","placement":"corner","scale":1.0,"size":"medium"})"},
      {R"({"placement":"follow","corner":"top-left"})",
       R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})"},
      {R"({"size":"Small"})", R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})"},
      {R"({"size":"large","placement":"discreet","scale":9})",
       R"({"corner":null,"placement":"discreet","scale":1.35,"size":"large"})"},
      {R"({"size":"small","placement":"corner","corner":"top-left"})",
       R"({"corner":"top-left","placement":"corner","scale":0.7,"size":"small"})"},
      {R"({"size":3,"placement":["corner"]})", R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})"},
  };
  for (const auto& [file, expected] : cases) EXPECT_EQ(compact(appearance::parse(file)), expected) << file;
}

TEST(AppearanceFile, IsIndentedByTwoWithoutFinalLineFeed) {
  Appearance a;
  a.size = Size::Small;
  a.placement = Placement::Corner;
  a.corner = Corner::TopLeft;
  EXPECT_EQ(appearance::file_text(a),
            "{\n  \"corner\": \"top-left\",\n  \"placement\": \"corner\",\n  \"scale\": 0.7,\n  \"size\": \"small\"\n}");
}

TEST(AppearanceMenu, IdsNameSizesAndPlacements) {
  Appearance small_corner;
  small_corner.size = Size::Small;
  small_corner.placement = Placement::Corner;
  small_corner.corner = Corner::BottomLeft;

  // A choice replaces one part and keeps the other: from small at bottom-left, size:large keeps
  // the corner and moves the scale from 0.7 to 1.35, while follow keeps small and drops the
  // corner.
  const std::pair<const char*, const char*> cases[] = {
      {"appearance:size:large", R"({"corner":"bottom-left","placement":"corner","scale":1.35,"size":"large"})"},
      {"appearance:corner:top-left", R"({"corner":"top-left","placement":"corner","scale":0.7,"size":"small"})"},
      {"appearance:follow", R"({"corner":null,"placement":"follow","scale":0.7,"size":"small"})"},
      {"appearance:discreet", R"({"corner":null,"placement":"discreet","scale":0.7,"size":"small"})"},
  };
  for (const auto& [id, expected] : cases) {
    const auto named = appearance::match_menu_id(small_corner, id);
    ASSERT_TRUE(named) << id;
    EXPECT_EQ(compact(*named), expected) << id;
  }
  // Ids match whole and by exact case; a trailing space or an unknown size gives no appearance
  // rather than the current one.
  for (const char* id : {"appearance:", "appearance:size:", "appearance:size:huge", "appearance:corner:middle",
                         "appearance:corner:", "appearance:follow ", "appearance", "toggle", "appearance:Follow"})
    EXPECT_FALSE(appearance::match_menu_id(small_corner, id)) << id;
}

TEST(AppearanceMenu, ExactlyOneSizeAndOnePlacementAreMarked) {
  Appearance a;
  a.size = Size::Large;
  a.placement = Placement::Corner;
  a.corner = Corner::TopRight;
  std::vector<std::string> marked;
  // The marked ids are gathered in menu order and compared in order, so the sizes have to come
  // before the corners in menu_ids.
  for (const char* id : appearance::menu_ids())
    if (tray::is_current_appearance_item(a, id)) marked.push_back(id);
  EXPECT_EQ(marked, (std::vector<std::string>{"appearance:size:large", "appearance:corner:top-right"}));
  EXPECT_FALSE(tray::is_current_appearance_item(a, "quit"));
}

TEST(AppearanceMenu, EveryEntryNamesAnAppearanceOnceAndEveryChoiceIsOffered) {
  std::set<std::string> ids;
  for (const char* id : appearance::menu_ids()) {
    EXPECT_TRUE(appearance::match_menu_id(Appearance{}, id)) << id;
    EXPECT_TRUE(ids.insert(id).second) << id << " is offered twice";
  }
  for (const char* id : {"appearance:size:small", "appearance:size:medium", "appearance:size:large",
                         "appearance:follow", "appearance:corner:bottom-right", "appearance:corner:bottom-left",
                         "appearance:corner:top-right", "appearance:corner:top-left", "appearance:discreet"})
    EXPECT_EQ(ids.count(id), 1u) << id << " is not offered";
}

class AppearanceStore : public ::testing::Test {
 protected:
  void SetUp() override { appearance::reset_cache_for_tests(); }
  void TearDown() override { appearance::reset_cache_for_tests(); }
  // Built before SetUp and destroyed after TearDown, so both resets run while the temporary
  // folders exist.
  test::DataFolders folders;
};

TEST_F(AppearanceStore, LoadsOnceAndWritesOnSet) {
  // This first read fills the cache while no file exists yet; the check after the file is written
  // depends on it.
  EXPECT_EQ(compact(appearance::current()), R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})");
  // The cache holds: a file written behind its back is not read again.
  test::write_file(folders.roaming() / "appearance.json", R"({"size":"large"})");
  EXPECT_EQ(appearance::current().size, Size::Medium);

  Appearance a;
  a.placement = Placement::Discreet;
  appearance::set(a);
  EXPECT_EQ(test::read_file(folders.roaming() / "appearance.json"), appearance::file_text(a));
  // Without this reset, current() would answer from memory and prove nothing about the file.
  appearance::reset_cache_for_tests();
  EXPECT_EQ(appearance::current().placement, Placement::Discreet);
}

TEST_F(AppearanceStore, AFailedWriteStillChangesThisRun) {
  // A folder where the file should be makes the write fail.
  std::filesystem::create_directories(folders.roaming() / "appearance.json");
  Appearance a;
  a.size = Size::Small;
  // The failed write is reported through the log, and the new value is still kept in memory.
  appearance::set(a);
  EXPECT_EQ(appearance::current().size, Size::Small);
  const std::string log = test::read_file(folders.local() / "state" / "velorin.log");
  EXPECT_NE(log.find("WARN apparence non enregistrée : "), std::string::npos);
}

}  // namespace
}  // namespace velorin
