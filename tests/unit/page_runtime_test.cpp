// The notice for a system without the pages' engine.
#include "page_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log.h"
#include "support/test_support.h"

namespace velorin {
namespace {

TEST(PageRuntimeNotice, SaysItOnceInTheLogAndOnceToTheUser) {
  test::DataFolders folders;
  std::vector<std::pair<std::string, std::string>> shown;
  // The callback takes the place of the message shown to the user, so the test can count the
  // messages and compare their text.
  page_runtime::report_missing(
      [&](const std::string& title, const std::string& text) { shown.emplace_back(title, text); });

  // Stops here when nothing was shown, since the next lines read the first entry.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Velorin");
  EXPECT_NE(shown[0].second.find(page_runtime::kDownloadPage), std::string::npos) << shown[0].second;
  EXPECT_NE(shown[0].second.find("WebView2"), std::string::npos);
  EXPECT_EQ(shown[0].second, page_runtime::missing_notice().text);

  const std::string log = test::read_file(log::path());
  ASSERT_FALSE(log.empty());
  // A single line break proves both that there is one entry and that the notice itself holds no
  // line break.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" ERROR " + shown[0].second), std::string::npos) << log;
}

}  // namespace
}  // namespace velorin
