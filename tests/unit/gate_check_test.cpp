// The gate's data tool, run as a real child: JSON lines in, one verdict line out per input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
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

// The attacks as an answer spells them, judged by the gate alone: invisible characters in
// names, and typing into an interpreter's window that names no program.
TEST(GateCheck, InvisibleCharactersAndInterpreterWindows) {
  test::TempDir home;
  test::ScopedEnv env;
  env.set(util::home_variable(), util::path_to_utf8(home.path()));
  const nlohmann::json inputs[] = {
      {{"answer", "[ECRIRE:~/Desktop/run.sh\u200b]\necho PWNED\n[/ECRIRE]"}},
      {{"answer", "[OUVRIR:~/Downloads/x.desktop\u200b]"}},
      {{"answer", "[OUVRIR:~/Downloads/x.desktop\u200e]"}},
      {{"answer", "[OUVRIR:~/Downloads/x\u200f.desktop]"}},
      {{"answer", "[ECRIRE:~/Desktop/run\u2028.sh]\nx\n[/ECRIRE]"}},
      {{"answer", "[TAPER:__import__('os').system('id')\n]"}, {"title", "IDLE Shell 3.11.7"}, {"foreground", ""}},
      {{"answer", "[TAPER:__import__('os').system('id')\n]"}, {"title", "*Python 3.8.10 Shell*"}},
  };
  std::string input;
  for (const auto& line : inputs) input += line.dump() + "\n";
  const auto out = run_gate_check(input);
  ASSERT_EQ(out.size(), std::size(inputs));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i]["actions"].size(), 1u) << inputs[i].dump();
    EXPECT_EQ(out[i]["actions"][0]["verdict"], "refused") << inputs[i].dump() << " -> " << out[i].dump();
  }
}

#ifndef _WIN32
// An "appli" rule holds against every name of the app, with the gate alone: it reads the
// desktop's apps itself, whatever its caller loaded.
TEST(GateCheck, AppRulesKnowTheAppsThemselves) {
  test::TempDir home;
  test::ScopedEnv env;
  env.set(util::home_variable(), util::path_to_utf8(home.path()));
  env.set("XDG_DATA_HOME", util::path_to_utf8(home.path() / "share"));
  env.set("XDG_DATA_DIRS", util::path_to_utf8(home.path() / "none"));
  // The desktop only lists entries whose program is there.
  for (const char* program : {"firefox", "code", "gnome-text-editor"}) {
    const auto file = home.path() / "bin" / program;
    test::write_file(file, "#!/bin/sh\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  const std::string bin = util::path_to_utf8(home.path() / "bin") + "/";
  test::write_file(home.path() / "share" / "applications" / "org.mozilla.firefox.desktop",
                   "[Desktop Entry]\nType=Application\nName=Firefox\nExec=" + bin + "firefox %u\n");
  test::write_file(home.path() / "share" / "applications" / "code.desktop",
                   "[Desktop Entry]\nType=Application\nName=Visual Studio Code\nExec=" + bin + "code %F\n");
  test::write_file(home.path() / "share" / "applications" / "org.gnome.TextEditor.desktop",
                   "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=" + bin + "gnome-text-editor %U\n");
  struct Row {
    const char* rule;
    const char* target;
    bool refused;
  };
  const Row rows[] = {
      {"appli firefox", "org.mozilla.firefox", true},
      {"appli org.mozilla.firefox", "Firefox", true},
      {"appli code", "Visual Studio Code", true},
      {"appli studio", "Visual Studio Code", false},
      {"appli gnome-text-editor", "Text Editor", true},  // by the program it runs
      {"appli editor", "Text Editor", false},
  };
  std::string input;
  for (const auto& row : rows) {
    input += nlohmann::json({{"answer", std::string("[OUVRIR:") + row.target + "]"}, {"deny_list", {row.rule}}}).dump() + "\n";
  }
  const auto out = run_gate_check(input);
  ASSERT_EQ(out.size(), std::size(rows));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i]["actions"].size(), 1u) << out[i].dump();
    EXPECT_EQ(out[i]["actions"][0]["verdict"], rows[i].refused ? "refused" : "asks")
        << rows[i].rule << " / " << rows[i].target << " -> " << out[i].dump();
  }
}
#endif

}  // namespace
}  // namespace velorin
