#include <gtest/gtest.h>

#include <map>

#include "i18n/i18n.h"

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

TEST(Pick, ChoosesByTheProcessLanguage) {
  const std::string fr = "Bonjour";
  const std::string en = "Hello";
  EXPECT_EQ(&i18n::pick(fr, en), i18n::is_french() ? &fr : &en);
  EXPECT_EQ(i18n::is_french(), i18n::language() == "fr");
}

}  // namespace
}  // namespace velorin
