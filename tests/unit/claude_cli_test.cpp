// The developer brain against a stand-in `claude` program run as a real child.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "brain/claude_cli.h"
#include "support/backend_support.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "http/http_agent.h"
#include "log.h"
#include "util/command_line.h"
#include "util/utf.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velorin {
namespace {

class DeveloperBrain : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const char* name = "claude.exe";
#else
    const char* name = "claude";
#endif
    const auto bin = home_.path() / ".local" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(VELORIN_FAKE_CLAUDE, bin / name);
    env_.set("USERPROFILE", util::path_to_utf8(home_.path()));
    env_.set("FAKE_CLAUDE_RECORD", util::path_to_utf8(home_.path() / "record.json"));
    for (const char* v : {"FAKE_CLAUDE_OUTPUT", "FAKE_CLAUDE_STDERR", "FAKE_CLAUDE_HANG", "FAKE_CLAUDE_EXIT",
                          "FAKE_CLAUDE_LINGER", "FAKE_CLAUDE_SETSID", "FAKE_CLAUDE_LEAVE"})
      env_.set(v, std::nullopt);
  }
  test::DataFolders folders_;  // the log's folder
  void script(const std::string& out, const std::string& err = {}) {
    test::write_file(home_.path() / "out.txt", out);
    test::write_file(home_.path() / "err.txt", err);
    env_.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(home_.path() / "out.txt"));
    env_.set("FAKE_CLAUDE_STDERR", util::path_to_utf8(home_.path() / "err.txt"));
  }
  brain::Answer run(std::vector<std::string>* partials = nullptr, const std::vector<brain::Exchange>& history = {}) {
    return brain::ask_claude_cli("Quel \"temps\"\nfait-il ?", std::nullopt, history, [&](const std::string& so_far) {
      if (partials) partials->push_back(so_far);
    });
  }
  nlohmann::json record() const { return nlohmann::json::parse(test::read_file(home_.path() / "record.json")); }

  test::TempDir home_;
  test::ScopedEnv env_;
};

std::string delta(const std::string& text) {
  return nlohmann::json{{"type", "stream_event"}, {"event", {{"delta", {{"text", text}, {"type", "text_delta"}}}}}}.dump() + "\n";
}

TEST_F(DeveloperBrain, ChildGetsTheArgumentsEnvironmentAndInputLine) {
  env_.set("ANTHROPIC_API_KEY", "sk-secret");
  env_.set("ANTHROPIC_AUTH_TOKEN", "other-secret");
  env_.set("FAKE_CLAUDE_MARKER", "inherited é");
  script("not json\n" + nlohmann::json{{"type", "system"}}.dump() + "\r\n" + delta("Bon") + delta("jour") +
         R"({"type":"stream_event","event":{"delta":{"type":"input_json_delta","partial_json":"{"}}})" "\n" +
         delta(" !") + R"({"type":"result","result":"Bonjour ! [POINT:none]","is_error":"true"})" "\n" + "after\n");
  std::vector<std::string> partials;
  const std::vector<brain::Exchange> history = {{"q1", "a1"}, {"q2", "a2"}};
  const auto answer = run(&partials, history);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Bonjour ! [POINT:none]");
  EXPECT_EQ(partials, (std::vector<std::string>{"Bon", "Bonjour", "Bonjour !"}));

  const auto seen = record();
  EXPECT_EQ(seen["args"].get<std::vector<std::string>>(), brain::claude_arguments());
  EXPECT_EQ(seen["args"].size(), 17u);
  EXPECT_EQ(seen["args"][10], brain::claude_system_prompt());
  EXPECT_EQ(seen["args"][12], "");
  EXPECT_TRUE(seen["env"]["ANTHROPIC_API_KEY"].is_null());
  EXPECT_TRUE(seen["env"]["ANTHROPIC_AUTH_TOKEN"].is_null());
  EXPECT_EQ(seen["env"]["FAKE_CLAUDE_MARKER"], "inherited é");
  EXPECT_EQ(std::filesystem::weakly_canonical(util::path_from_utf8(seen["cwd"].get<std::string>())),
            std::filesystem::weakly_canonical(std::filesystem::temp_directory_path()));
  EXPECT_EQ(seen["stdin"], brain::claude_input_line("Quel \"temps\"\nfait-il ?", std::nullopt, history));
}

TEST_F(DeveloperBrain, InputLineHoldsTheBlocksInOrder) {
  const auto with_shot = nlohmann::json::parse(brain::claude_input_line("q", brain::ClaudeScreenshot{"QUJD", 1920, 1080}, {{"a", "b"}, {"c", "d"}}));
  const auto& content = with_shot["message"]["content"];
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[0], nlohmann::json::parse(R"({"source":{"data":"QUJD","media_type":"image/jpeg","type":"base64"},"type":"image"})"));
  EXPECT_EQ(content[1]["text"], "capture de l'écran : 1920x1080 pixels");
  EXPECT_EQ(content[2]["text"], "échanges précédents :\nutilisateur : a\nvelorin : b\nutilisateur : c\nvelorin : d\n");
  EXPECT_EQ(content[3]["text"], "q");
  EXPECT_EQ(with_shot["message"]["role"], "user");
  EXPECT_EQ(with_shot["type"], "user");
  const auto line = brain::claude_input_line("a \"b\"\nc", std::nullopt, {});
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line, ending with its line feed
  const auto without = nlohmann::json::parse(line)["message"]["content"];
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0]["text"].get<std::string>().size(), 117u);
  const auto prompt = brain::claude_system_prompt();
  EXPECT_EQ(prompt.substr(prompt.size() - 2), "\r\n");
  std::size_t lines = 0;
  for (std::size_t at = prompt.find("\r\n"); at != std::string::npos; at = prompt.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 15u);
}

TEST_F(DeveloperBrain, EndingsOfARun) {
  struct Case {
    std::string out, err;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"({"type":"result","result":"quota atteint","is_error":true})" "\n", "", false, "quota atteint"},
      {R"({"type":"result","is_error":true})" "\n", "", false, ""},
      {R"({"type":"result","is_error":false})", "", true, ""},  // last line without its line feed
      {"", "first line\nsecond line\n", false, "first line\nsecond line\n"},
      {"", "  said with blanks \n", false, "  said with blanks \n"},
      {"\xff\xfe\n", "", false, "stream did not contain valid UTF-8"},
      {"", " \n\t", false, test::ui("claude n'a rien répondu", "claude didn't answer")},
      {delta("partial only"), "", false, test::ui("claude n'a rien répondu", "claude didn't answer")},
  };
  for (const auto& c : cases) {
    script(c.out, c.err);
    env_.set("FAKE_CLAUDE_EXIT", c.ok ? "0" : "3");
    const auto answer = run();
    EXPECT_EQ(answer.ok(), c.ok) << c.out << c.err;
    EXPECT_EQ(c.ok ? answer.value_or("") : answer.error(), c.text);
  }
}

TEST_F(DeveloperBrain, ChildThatNeverAnswersIsEndedAtTheTimeLimit) {
  script(delta("thinking"));
  env_.set("FAKE_CLAUDE_HANG", "1");
  auto& agent = http::http_agent();
  agent.set_timeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(1500));
  const auto start = std::chrono::steady_clock::now();
  const auto answer = run();
  agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), test::ui("claude met trop de temps à répondre : réessaie", "claude is taking too long to answer: try again"));
}

TEST_F(DeveloperBrain, OutputIsBoundedAndTheErrorTextCut) {
  // A flood on the error output: only the start is kept, and the bubble gets a short text.
  script("", std::string(8u << 20, 'e'));
  env_.set("FAKE_CLAUDE_EXIT", "3");
  auto answer = run();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), std::string(400, 'e') + "…");
  // The log keeps the start of what claude said, cut.
  const auto log = test::read_file(log::path());
  EXPECT_NE(log.find("claude -p en échec : " + std::string(400, 'e') + "…\n"), std::string::npos);
  EXPECT_EQ(log.find(std::string(401, 'e')), std::string::npos);
  // Output that never ends a line is given up on, not kept growing.
  script(std::string(6u << 20, 'o'));
  answer = run();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), test::ui("claude a envoyé une ligne trop longue", "claude sent a line that is too long"));
  // Many lines in one read, and a result after a long (but allowed) line, still read.
  script(std::string(3u << 20, ' ') + "\n" + delta("a") + delta("b") + R"({"type":"result","result":"fin"})" "\n");
  answer = run();
  EXPECT_EQ(answer.value_or(answer.error()), "fin");
}

#ifndef _WIN32
bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(DeveloperBrain, AnswerComesWithItsResultLineAndTheChildsGroupIsEnded) {
  script(R"({"type":"result","result":"vite"})" "\n");
  const auto pid_file = home_.path() / "grandchild.pid";
  env_.set("FAKE_CLAUDE_LINGER", util::path_to_utf8(pid_file));
  auto& agent = http::http_agent();
  agent.set_timeouts(std::chrono::seconds(5), std::chrono::seconds(30));
  const auto answer = run();
  agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
  EXPECT_EQ(answer.value_or(answer.error()), "vite");
  // The fake wrote the id before its output; the grandchild was ended with it.
  const int grandchild = std::stoi(test::read_file(pid_file));
  // SIGKILL lands within moments; the bound only keeps a broken run finite.
  EXPECT_TRUE(test::wait_until([grandchild] { return process_gone(grandchild); }))
      << "the grandchild " << grandchild << " outlived the answer";
}

TEST_F(DeveloperBrain, AGrandchildThatLeavesTheGroupIsEndedWithTheAnswer) {
  // A grandchild in a session of its own holds the output and error pipes; the fake
  // either lingers beside it or ends and leaves it orphaned. The answer comes with its
  // result line, and no descendant survives the call.
  struct Case {
    const char* what;
    bool leave;
  };
  for (const Case c : {Case{"the child lingers", false}, Case{"the child ends first", true}}) {
    script(R"({"type":"result","result":"vite"})" "\n");
    const auto pid_file = home_.path() / "grandchild.pid";
    std::filesystem::remove(pid_file);
    env_.set("FAKE_CLAUDE_LINGER", util::path_to_utf8(pid_file));
    env_.set("FAKE_CLAUDE_SETSID", "1");
    env_.set("FAKE_CLAUDE_LEAVE", c.leave ? std::optional<std::string>("1") : std::nullopt);
    auto& agent = http::http_agent();
    agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(20));
    const auto answer = run();
    agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
    EXPECT_EQ(answer.value_or(answer.error()), "vite") << c.what;
    const int grandchild = std::stoi(test::read_file(pid_file));
    EXPECT_TRUE(test::wait_until([grandchild] { return process_gone(grandchild); }))
        << c.what << ": the grandchild " << grandchild << " outlived the answer";
  }
}
#endif

#ifdef _WIN32
TEST_F(DeveloperBrain, AGrandchildThatAsksToLeaveTheJobIsEndedWithTheAnswer) {
  // The grandchild asks to break away from the child's job and holds the output and
  // error handles; the job allows no breakaway and ends every process in it.
  for (const bool leave : {false, true}) {
    script(R"({"type":"result","result":"vite"})" "\n");
    const auto pid_file = home_.path() / "grandchild.pid";
    std::filesystem::remove(pid_file);
    env_.set("FAKE_CLAUDE_LINGER", util::path_to_utf8(pid_file));
    env_.set("FAKE_CLAUDE_LEAVE", leave ? std::optional<std::string>("1") : std::nullopt);
    auto& agent = http::http_agent();
    agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(20));
    const auto answer = run();
    agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
    EXPECT_EQ(answer.value_or(answer.error()), "vite") << leave;
    const std::string noted = test::read_file(pid_file);
    EXPECT_NE(noted.find(" refused"), std::string::npos) << noted;
    const auto pid = static_cast<DWORD>(std::stoul(noted));
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process != nullptr) {
      // A killed process ends within moments; the guard only keeps a broken run finite.
      EXPECT_EQ(WaitForSingleObject(process, 60'000), WAIT_OBJECT_0) << leave;
      CloseHandle(process);
    }
  }
}
#endif

TEST_F(DeveloperBrain, MissingProgramIsReported) {
  test::TempDir empty;
  env_.set("USERPROFILE", util::path_to_utf8(empty.path()));
  env_.set("HOME", util::path_to_utf8(empty.path()));
  env_.set("PATH", util::path_to_utf8(empty.path()));
  EXPECT_EQ(brain::claude_program(), std::filesystem::path("claude"));
  const auto answer = run();
  EXPECT_FALSE(answer.ok());
  // The system's description follows, in its own words.
  const std::string start = test::ui("claude introuvable : ", "claude not found: ");
#ifdef _WIN32
  EXPECT_EQ(answer.error().rfind(start, 0), 0u) << answer.error();
  EXPECT_GT(answer.error().size(), start.size()) << answer.error();
  EXPECT_EQ(answer.error().find("PATH"), std::string::npos) << answer.error();
#else
  EXPECT_EQ(answer.error(), start + std::strerror(ENOENT));
#endif
}

// claude ends without a result line, but something it started holds its output and
// error pipes: the answer (its error output) comes when claude has ended, not when the
// time limit runs out or the grandchild lets go.
TEST_F(DeveloperBrain, AChildThatEndsWithoutAResultIsAnsweredThoughAGrandchildHoldsItsPipes) {
  script(delta("à moitié"), "plus de crédit\n");
  const auto pid_file = home_.path() / "grandchild.pid";
  env_.set("FAKE_CLAUDE_LINGER", util::path_to_utf8(pid_file));
  env_.set("FAKE_CLAUDE_SETSID", "1");
  env_.set("FAKE_CLAUDE_LEAVE", "1");
  env_.set("FAKE_CLAUDE_EXIT", "1");
  auto& agent = http::http_agent();
  // Far longer than any run: reaching it would mean the call waited for the grandchild.
  agent.set_timeouts(std::chrono::seconds(10), std::chrono::minutes(2));
  const auto answer = run();
  agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "plus de crédit\n");
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"claude", "-p"}, "claude -p"},
      {{"a b", ""}, R"("a b" "")"},
      {{R"(c:\dir\x)"}, R"(c:\dir\x)"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(c:\my dir\)"}, R"("c:\my dir\\")"},
      {{"two\r\nlines"}, "\"two\r\nlines\""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const auto& [args, line] : cases) EXPECT_EQ(util::windows_command_line(args), line);
}

}  // namespace
}  // namespace velorin
