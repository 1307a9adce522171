// Every way a question can fail reaches the bubble as a sentence of the program's own,
// in the user's language, with the system's own words kept for the log. The suite runs
// once in French and once in English (see CMakeLists.txt), besides the plain run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brain/ask.h"
#include "brain/conversations.h"
#include "log.h"
#include "support/backend_support.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

using test::ScriptedTransport;

struct FailureCase {
  const char* kind;
  // Sets the brain up to fail this way; the scripted wire answers every backend request.
  std::function<void(test::ScopedEnv& env, const std::filesystem::path& home)> arrange;
  std::function<ScriptedTransport::Reply()> wire;
  std::string french, english;
  std::string detail;  // the system's words: in the log, never in the bubble
};

std::string server_error(int status) {
  return test::ui("le serveur Velorin a répondu par une erreur (" + std::to_string(status) +
                      ") : réessaie dans un instant",
                  "the Velorin server answered with an error (" + std::to_string(status) + "): try again in a moment");
}

class FailureTexts : public ::testing::Test {
 protected:
  void use_backend(test::ScopedEnv& env) {
    env.set("VELORIN_BACKEND_URL", "https://b.test");
    env.set("VELORIN_DEV", std::nullopt);
    test::write_file(folders_.roaming() / "session", "tok\n");
  }
  static void use_claude(test::ScopedEnv& env, const std::filesystem::path& home, bool installed) {
    env.set("VELORIN_BACKEND_URL", "");
    const auto bin = home / ".local" / "bin";
    std::filesystem::create_directories(bin);
#ifdef _WIN32
    const char* name = "claude.exe";
#else
    const char* name = "claude";
#endif
    if (installed) std::filesystem::copy_file(VELORIN_FAKE_CLAUDE, bin / name);
    env.set("USERPROFILE", util::path_to_utf8(home));
    env.set("HOME", util::path_to_utf8(home));
    for (const char* v : {"FAKE_CLAUDE_OUTPUT", "FAKE_CLAUDE_STDERR", "FAKE_CLAUDE_HANG", "FAKE_CLAUDE_EXIT",
                          "FAKE_CLAUDE_LINGER", "FAKE_CLAUDE_RECORD"})
      env.set(v, std::nullopt);
  }

  test::DataFolders folders_;
  test::StoreClock clock_{1'700'000'000'000};
};

TEST_F(FailureTexts, EachFailureIsASentenceOfOursAndItsDetailIsLogged) {
  const std::vector<FailureCase> cases = {
      {"backend 500", nullptr, [] { return ScriptedTransport::reply(500, "Internal Server Error"); },
       "", "", "http status: 500"},
      {"backend 401", nullptr, [] { return ScriptedTransport::reply(401); },
#ifdef _WIN32
       "session expirée : reconnecte-toi depuis l'icône (Mon compte)",
       "session expired: sign in again from the icon (My account)",
#else
       "session expirée : reconnecte-toi depuis mon icône dans la zone de notification (Mon compte)",
       "session expired: sign in again from my icon in the system tray (My account)",
#endif
       "http status: 401"},
      {"malformed JSON", nullptr, [] { return ScriptedTransport::reply(200, "{\"text\": \"coupé"); },
       "la réponse du serveur Velorin est illisible : réessaie dans un instant",
       "the Velorin server's answer couldn't be read: try again in a moment", "error decoding response body"},
      {"connection refused", nullptr,
       [] {
         return ScriptedTransport::fail(util::ErrorKind::failed,
                                        "Failed to connect to b.test port 443: Connection refused");
       },
       "serveur Velorin injoignable : vérifie ta connexion à internet, puis réessaie",
       "can't reach the Velorin server: check your internet connection, then try again", "Connection refused"},
      {"timeout", nullptr,
       [] { return ScriptedTransport::fail(util::ErrorKind::timed_out, "Operation timed out after 90001 ms"); },
       "le serveur Velorin met trop de temps à répondre : réessaie",
       "the Velorin server is taking too long to answer: try again", "Operation timed out after 90001 ms"},
      {"claude missing",
       [](test::ScopedEnv& env, const std::filesystem::path& home) {
         use_claude(env, home, false);
         env.set("PATH", util::path_to_utf8(home));
       },
       nullptr,
       "claude introuvable : je l'ai cherché dans ~/.local/bin puis dans le PATH. Installe Claude Code, ou "
       "connecte-toi à ton compte Velorin.",
       "claude not found: I looked in ~/.local/bin, then on the PATH. Install Claude Code, or sign in to your "
       "Velorin account.",
       "claude -p introuvable : "},
      {"claude failing",
       [](test::ScopedEnv& env, const std::filesystem::path& home) {
         use_claude(env, home, true);
         test::write_file(home / "err.txt", "Error: Invalid API key · Please run /login\n");
         test::write_file(home / "out.txt", "");
         env.set("FAKE_CLAUDE_STDERR", util::path_to_utf8(home / "err.txt"));
         env.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(home / "out.txt"));
         env.set("FAKE_CLAUDE_EXIT", "1");
       },
       nullptr, "claude a échoué : le détail est dans le journal de Velorin",
       "claude failed: the details are in Velorin's log", "Invalid API key · Please run /login"},
      {"claude reporting an error",
       [](test::ScopedEnv& env, const std::filesystem::path& home) {
         use_claude(env, home, true);
         test::write_file(home / "out.txt",
                          R"({"type":"result","result":"API Error: 529 {\"type\":\"overloaded_error\"}","is_error":true})"
                          "\n");
         env.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(home / "out.txt"));
       },
       nullptr, "claude a échoué : le détail est dans le journal de Velorin",
       "claude failed: the details are in Velorin's log", "API Error: 529"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    test::ScopedEnv env;
    test::TempDir home;
    if (c.arrange) {
      c.arrange(env, home.path());
    } else {
      use_backend(env);
    }
    ScriptedTransport wire([&](const auto&) { return c.wire ? c.wire() : ScriptedTransport::reply(599); });
    const auto log_before = test::read_file(log::path()).size();
    const auto answer = brain::ask("où est le bouton ?", std::nullopt, {42, "titre"}, nullptr);
    ASSERT_FALSE(answer.ok());
    const std::string expected = c.french.empty() ? server_error(500) : test::ui(c.french, c.english);
    EXPECT_EQ(answer.error(), expected);
    EXPECT_EQ(answer.error().find(c.detail), std::string::npos) << "the system's words stay out of the bubble";
    const auto logged = test::read_file(log::path()).substr(log_before);
    EXPECT_NE(logged.find(c.detail), std::string::npos) << logged;
  }
}

// A server that answered, whatever its error, is never called unreachable.
TEST_F(FailureTexts, AServerThatAnsweredIsNotUnreachable) {
  test::ScopedEnv env;
  use_backend(env);
  for (const int status : {400, 404, 409, 410, 418, 500, 501, 504}) {
    ScriptedTransport wire([&](const auto&) { return ScriptedTransport::reply(status, "<html>oops</html>"); });
    const auto answer = brain::ask("bonjour", std::nullopt, {42, "titre"}, nullptr);
    EXPECT_EQ(answer.error(), server_error(status));
  }
}

}  // namespace
}  // namespace velorin
