// The gate's data tool, run as a real child: JSON lines in, one verdict line out per input.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "util/path_parts.h"
#include "util/utf.h"

namespace velorin {
namespace {

std::vector<nlohmann::json> run_gate_check(const std::string& input) {
  platform::ChildSettings child_settings;
  child_settings.program = VELORIN_GATE_CHECK;
  child_settings.no_window = true;
  auto started = platform::start_child(child_settings);
  EXPECT_TRUE(started.ok()) << started.error();
  if (!started) return {};
  auto& child = **started;
  const auto written = child.write_stdin(input);
  EXPECT_TRUE(written) << written.error();
  child.close_stdin();
  std::string output;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    const auto read = child.read_stdout(buffer, sizeof buffer, deadline);
    if (!read.ok() || *read == 0) break;
    output.append(buffer, *read);
  }
  child.kill();
  EXPECT_EQ(child.wait(), 0);
  std::vector<nlohmann::json> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(GateCheck, VerdictsFromData) {
  test::TempDir home;
  test::ScopedEnv env;
  env.set(util::home_variable(), util::path_to_utf8(home.path()));
  test::write_file(home.path() / "Documents" / "old.txt", "x");
  const nlohmann::json inputs[] = {
      {{"answer", "Voilà. [DOSSIER:~/Documents/Factures][COMMANDE]rm -rf ~[/COMMANDE][OUVRIR:notepad]"},
       {"deny_list", {"appli notepad"}},
       {"foreground", "explorer"},
       {"screenshot", false}},
      {{"answer", "[OUVRIR:gnome-terminal][TAPER:rm -rf ~][TOUCHES:enter]"}, {"foreground", "firefox"}},
      {{"answer", "Rien à faire."}},
      {{"answer", "[OUVRIR:notepad]"}},  // the previous line's deny list is gone
  };
  std::string input;
  for (const auto& line : inputs) input += line.dump() + "\n";
  const auto out = run_gate_check(input);
  ASSERT_EQ(out.size(), 4u);

  const auto& first = out[0]["actions"];
  ASSERT_EQ(first.size(), 3u);
  std::string folder_question = i18n::pick("Je crée le dossier {} ?", "Create the folder {}?");
  folder_question.replace(folder_question.find("{}"), 2, "~/Documents/Factures");
  EXPECT_EQ(first[0], nlohmann::json({{"kind", "Folder"}, {"verdict", "asks"}, {"question", folder_question}}));
  EXPECT_EQ(first[1]["kind"], "Command");
  EXPECT_EQ(first[1]["verdict"], "refused");
  EXPECT_EQ(first[2], nlohmann::json({{"kind", "Open"}, {"verdict", "refused"},
                                      {"text", i18n::pick("c'est dans ta liste de refus (« appli notepad »)",
                                                          "it's on your deny list (\"appli notepad\")")}}));

  const auto& second = out[1]["actions"];
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0]["verdict"], "asks");
  EXPECT_EQ(second[1]["verdict"], "refused");
  EXPECT_EQ(second[2]["verdict"], "refused");

  EXPECT_EQ(out[2], nlohmann::json({{"actions", nlohmann::json::array()}}));
  EXPECT_EQ(out[3]["actions"][0]["verdict"], "asks");
}

}  // namespace
}  // namespace velorin
