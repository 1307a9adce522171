/*
 * Compares the table of Brotli-compressed web files built into the program with the folder of
 * pages it was made from. One walk of the folder gives the expected paths, and the tests hold the
 * table, the lookup, the loader and the decoder against them. Lookup must be exact, and decoding
 * must give back each source file's bytes or nothing. Outside Windows, the last test also runs the
 * CMake script that writes the table and compares its output with the source compiled in here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lib/assets.h"
#include "support/test_support.h"
#include "util/brotli.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using lib::EmbeddedAsset;

const fs::path kPagesDir = VELORIN_PAGES_DIR;

// "velorin" as `brotli -q 11` writes it.
constexpr std::uint8_t kProbe[] = {0x0f, 0x03, 0x80, 0x76, 0x65, 0x6c, 0x6f, 0x72, 0x69, 0x6e, 0x03};

// Maps each file's path as the table spells it to its place on disk. The key is the path relative
// to the pages folder with a slash in front, so assets/a.css under that folder becomes
// "/assets/a.css". generic_string keeps forward slashes on Windows too, without which no key in a
// subfolder would match there.
std::map<std::string, fs::path> page_files() {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kPagesDir)) {
    if (!entry.is_regular_file()) continue;
    std::string path = "/";
    path += entry.path().lexically_relative(kPagesDir).generic_string();
    files[path] = entry.path();
  }
  return files;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each table path must exist in the folder and both sides must have the same count, which together
// make the two sets equal. A file left out of the table shows only in the final count.
TEST(EmbeddedAssets, TableHoldsEveryFileOfThePagesFolder) {
  const auto files = page_files();
  ASSERT_FALSE(files.empty()) << kPagesDir;
  std::set<std::string> paths;
  for (const EmbeddedAsset& asset : lib::embedded_assets()) {
    paths.insert(std::string(asset.path));
    // Must stop the test on failure, since files.at below throws for an unknown path.
    ASSERT_TRUE(files.contains(std::string(asset.path))) << asset.path;
    EXPECT_EQ(asset.plain_size, fs::file_size(files.at(std::string(asset.path)))) << asset.path;
    EXPECT_NE(asset.data, nullptr) << asset.path;
    EXPECT_GT(asset.size, 0u) << asset.path;
  }
  // The set drops repeated paths, so it is smaller than the table as soon as one path occurs
  // twice.
  EXPECT_EQ(paths.size(), lib::embedded_assets().size()) << "duplicate paths";
  EXPECT_EQ(paths.size(), files.size());
}

TEST(EmbeddedAssets, HoldsTheTwoPagesAndTheirScriptsAndStyles) {
  EXPECT_NE(lib::find_asset("/index.html"), nullptr);
  EXPECT_NE(lib::find_asset("/ui.html"), nullptr);
  // A built file's name ends in a dash and exactly eight characters before its extension, as in
  // "/assets/main-AbC_12-9.js". regex_match needs the whole path to fit, so a longer path that
  // merely contains such a name is not counted.
  const std::regex tagged(R"(/assets/(main|ui|lang)-[A-Za-z0-9_-]{8}\.(js|css))");
  int tagged_count = 0;
  for (const EmbeddedAsset& asset : lib::embedded_assets())
    if (std::regex_match(std::string(asset.path), tagged)) ++tagged_count;
  EXPECT_EQ(tagged_count, 5);
}

TEST(EmbeddedAssets, TableIsSortedByPath) {
  const auto assets = lib::embedded_assets();
  // Neighbours with equal paths would pass here; the count of distinct paths in the first test
  // rules them out.
  EXPECT_TRUE(std::is_sorted(assets.begin(), assets.end(),
                             [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.path < b.path; }));
}

TEST(EmbeddedAssets, FindsEveryPathExactly) {
  // Compares addresses, not contents: the lookup must return the table's own entry, not a copy of
  // it.
  for (const EmbeddedAsset& asset : lib::embedded_assets()) EXPECT_EQ(lib::find_asset(asset.path), &asset) << asset.path;
}

// The lookup does no tidying of the path: letter case, a missing or doubled slash, a trailing
// blank, a query or a bare folder each make it a miss. Turning "/" into a page is therefore left
// to the caller.
TEST(EmbeddedAssets, NearMissesAreNotFound) {
  for (const char* path : {"/index.htm", "index.html", "/INDEX.html", "/index.html ", "/index.html/", "//index.html",
                           "/index.html?x=1", "/", "", "/assets", "/assets/", "ui.html", "/UI.html"}) {
    EXPECT_EQ(lib::find_asset(path), nullptr) << '"' << path << '"';
    EXPECT_FALSE(lib::load_asset(path).has_value()) << '"' << path << '"';
  }
}

TEST(EmbeddedAssets, MimeTypeFollowsTheExtension) {
  const std::map<std::string, std::string> expected = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}};
  for (const EmbeddedAsset& asset : lib::embedded_assets()) {
    // The extension comes with its dot and is only the last one, so it fits the keys above. A file
    // type without a row there stops the test before at() can throw.
    const std::string ext = fs::path(std::string(asset.path)).extension().string();
    ASSERT_TRUE(expected.contains(ext)) << asset.path;
    EXPECT_EQ(asset.mime, expected.at(ext)) << asset.path;
  }
}

// Every script and style sheet that a page names must be in the table under that exact path.
TEST(EmbeddedAssets, PagesReferToEmbeddedFiles) {
  // The raw string needs its own delimiter because the pattern itself contains a closing
  // parenthesis followed by a quote. Group 1 is the path without the quotes around it.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
  for (const char* page : {"index.html", "ui.html"}) {
    const std::string html = test::read_file(kPagesDir / page);
    int scripts = 0;
    int styles = 0;
    // The iterator reads from html without copying it, so html must live as long as the loop. The
    // default-built end marks that no match is left.
    for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
      const std::string path = (*it)[1];
      EXPECT_NE(lib::find_asset(path), nullptr) << page << " names " << path;
      if (path.ends_with(".js")) ++scripts;
      if (path.ends_with(".css")) ++styles;
    }
    EXPECT_GE(scripts, 1) << page;
    EXPECT_EQ(styles, 1) << page;
  }
}

// Tests the decoder apart from the table, on a fixed stream. The last argument is the exact
// decoded size, 7 for the letters of "velorin".
TEST(EmbeddedAssets, DecoderReadsAStreamOfTheHostsBrotli) {
  const auto plain = util::brotli_decode(kProbe, sizeof(kProbe), 7);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "velorin");
}

// Both systems decode with the same library from the same table: what a page gets is the
// file of the pages folder, byte for byte, on Windows as on Linux.
TEST(EmbeddedAssets, UiPageDecodesByteForByte) {
  const auto plain = lib::load_asset("/ui.html");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(text_of(*plain), test::read_file(kPagesDir / "ui.html"));
}

TEST(EmbeddedAssets, EveryAssetDecodesToItsSourceFile) {
  for (const auto& [path, file] : page_files()) {
    const auto plain = lib::load_asset(path);
    // Stops before the result and the table entry are dereferenced on the next line.
    ASSERT_TRUE(plain.has_value()) << path;
    EXPECT_EQ(plain->size(), lib::find_asset(path)->plain_size) << path;
    EXPECT_EQ(text_of(*plain), test::read_file(file)) << path;
  }
}

// The stated size must be exact and the stream must end with the input: one byte less or more of
// output, one byte cut off and one byte added are each refused.
TEST(EmbeddedAssets, DecoderRefusesAWrongSizeOrABrokenStream) {
  const EmbeddedAsset* ui = lib::find_asset("/ui.html");
  ASSERT_NE(ui, nullptr);
  EXPECT_FALSE(util::brotli_decode(ui->data, ui->size, ui->plain_size - 1).has_value());
  EXPECT_FALSE(util::brotli_decode(ui->data, ui->size, ui->plain_size + 1).has_value());
  EXPECT_FALSE(util::brotli_decode(ui->data, ui->size - 1, ui->plain_size).has_value());
  std::vector<std::uint8_t> trailing(ui->data, ui->data + ui->size);
  trailing.push_back(0);
  EXPECT_FALSE(util::brotli_decode(trailing.data(), trailing.size(), ui->plain_size).has_value());
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(util::brotli_decode(garbage, sizeof(garbage), 6).has_value());
}

#ifndef _WIN32
// Wraps text for a POSIX shell, where only the single quote itself is special between single
// quotes. Each one closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The -D settings must come before -P, since cmake hands a script only the definitions that
// precede it. A failed ASSERT leaves just this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void run_generator(const fs::path& output) {
  const std::string command = quoted(VELORIN_CMAKE_COMMAND) + " -DINPUT_DIR=" + quoted(kPagesDir.string()) +
                              " -DOUTPUT=" + quoted(output.string()) + " -DBROTLI=" + quoted(VELORIN_BROTLI_PROGRAM) +
                              " -P " + quoted(VELORIN_EMBED_SCRIPT);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
#endif

TEST(EmbeddedAssetGenerator, GivesByteIdenticalOutputWhenRunTwice) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator runs on the build machine, not on the target";
#else
  test::TempDir dir;
  // The two runs write to different folders, so output that contained its own path would differ.
  ASSERT_NO_FATAL_FAILURE(run_generator(dir.path() / "first" / "assets.cpp"));
  ASSERT_NO_FATAL_FAILURE(run_generator(dir.path() / "second" / "assets.cpp"));
  const std::string first = test::read_file(dir.path() / "first" / "assets.cpp");
  // Without this check, two empty results would count as identical.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, test::read_file(dir.path() / "second" / "assets.cpp"));
  // The file compiled into this program is the same bytes: nothing depends on the build folder.
  EXPECT_EQ(first, test::read_file(VELORIN_EMBEDDED_ASSETS_CPP));
  EXPECT_EQ(first.find(kPagesDir.string()), std::string::npos) << "absolute path in the output";
#endif
}

}  // namespace
}  // namespace velorin
