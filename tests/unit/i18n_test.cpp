#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "i18n/i18n.h"
#include "page_runtime.h"
#include "platform/env.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

TEST(Normalize, KeepsLeadingAsciiLettersInLowerCase) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"fr-FR", "fr"}, {"fr_CA.UTF-8", "fr"}, {"en-US", "en"},   {"C", "en"},    {"C.UTF-8", "en"},
      {"POSIX", "en"}, {"zh-Hans-CN", "zh"},  {"fra", "fra"},    {" fr", std::nullopt},
      {"1fr", std::nullopt}, {"", std::nullopt}, {"\xC3\xA9t\xC3\xA9", std::nullopt}, {"De", "de"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(i18n::normalize(name), expected) << name;
}

struct Sources {
  std::optional<std::string> ui;
  std::optional<std::string> user;
  std::map<std::string, std::string> env;
  const char* expected;
};

TEST(DetectLanguage, FollowsTheSourcesInOrder) {
  const Sources cases[] = {
      {"fr-FR", std::nullopt, {}, "fr"},
      {"fr-BE", "en-US", {}, "fr"},
      // A display language with a name decides; the French user locale is not read.
      {"en-US", "fr-FR", {}, "en"},
      // The display language has a name that gives no code: straight to the environment.
      {"1234", "fr-FR", {{"LANG", "fr_FR.UTF-8"}}, "fr"},
      {"1234", "fr-FR", {}, "en"},
      {std::nullopt, "fr-CA", {}, "fr"},
      {std::nullopt, std::nullopt, {{"LC_MESSAGES", "  "}, {"LANG", "fr_FR.UTF-8"}}, "fr"},
      {std::nullopt, std::nullopt, {{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
      {std::nullopt, std::nullopt, {{"LANG", " fr"}}, "en"},
      {std::nullopt, std::nullopt, {{"LC_ALL", "de_DE"}}, "de"},
      {"fra", std::nullopt, {}, "fra"},
      {std::nullopt, std::nullopt, {}, "en"},
  };
  for (const auto& c : cases) {
    i18n::LanguageSources sources;
    sources.ui_language_name = c.ui;
    sources.user_locale_name = c.user;
    sources.env = [&c](const std::string& name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(i18n::detect_language_from(sources), c.expected)
        << c.ui.value_or("-") << " / " << c.user.value_or("-");
  }
}

#ifndef _WIN32
// On Windows the language is the account's display language, which no process can choose
// for a child; the Windows runs in each language cover it there.

// Run only in a child of the test below, in the language that child was given: what the
// program tells a user whose system cannot show its pages, written where the parent reads it.
TEST(UserLanguage, DISABLED_NoticeShownInThisProcess) {
  const auto out = platform::env_var("VELORIN_TEST_NOTICE_OUT");
  ASSERT_TRUE(out.has_value());
  std::string told;
  page_runtime::report_missing([&told](const std::string&, const std::string& text) { told = text; });
  test::write_file(util::path_from_utf8(*out), told);
}

// The language is read once per process, from the system: each row starts this test
// program again under one user's locale and reads what that user is told.
TEST(UserLanguage, AFrenchUserIsToldInFrenchAndAnyOtherInEnglish) {
  struct Case {
    const char* locale;
    bool french;
  };
  const Case cases[] = {{"fr_FR.UTF-8", true}, {"fr_CA.UTF-8", true}, {"en_US.UTF-8", false}, {"de_DE.UTF-8", false}};
  const auto self = platform::executable_path();
  ASSERT_TRUE(self.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    test::DataFolders folders;
    const auto out = folders.root() / "notice.txt";
    test::ScopedEnv env;
    env.set("VELORIN_TEST_NOTICE_OUT", util::path_to_utf8(out));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) env.set(name, c.locale);
    env.set("LANGUAGE", std::nullopt);
    platform::ChildSettings settings;
    settings.program = *self;
    settings.args = {"--gtest_filter=UserLanguage.DISABLED_NoticeShownInThisProcess", "--gtest_also_run_disabled_tests",
                     "--gtest_brief=1"};
    settings.no_window = true;
    auto started = platform::start_child(settings);
    ASSERT_TRUE(started.ok()) << started.error();
    auto& child = *started.value();
    // Its output is read to the end so that it never blocks on a full pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    std::string output;
    for (;;) {
      const auto read = child.read_stdout(buffer, sizeof buffer, deadline);
      if (!read.ok() || *read == 0) {
        if (read.failed_with(util::ErrorKind::timed_out)) child.kill();
        break;
      }
      output.append(buffer, *read);
    }
    ASSERT_EQ(child.wait(), 0) << output;
    const std::string told = test::read_file(out);
    EXPECT_NE(told.find(page_runtime::kDownloadPage), std::string::npos) << told;
    EXPECT_EQ(told.find("n'est pas installé") != std::string::npos, c.french) << told;
    EXPECT_EQ(told.find("is not installed") != std::string::npos, !c.french) << told;
  }
}

#endif

}  // namespace
}  // namespace velorin
