// Every way a question can fail reaches the bubble in the user's language, with the
// description of what failed where one says more than a sentence of ours (the client's,
// the reader's, claude's own words), and the same words in the log. The suite runs once
// in French and once in English (see CMakeLists.txt), besides the plain run.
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
  std::string detail;  // the system's words, in the log
  bool detail_shown;   // and in the bubble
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

TEST_F(FailureTexts, EachFailureCarriesItsDescriptionAndIsLogged) {
  const std::vector<FailureCase> cases = {
      {"backend 500", nullptr, [] { return ScriptedTransport::reply(500, "Internal Server Error"); },
       "", "", "http status: 500", false},
      {"backend 402", nullptr, [] { return ScriptedTransport::reply(402); },
       "tes questions gratuites du mois sont épuisées : passe à Velorin Pro",
       "you've used up this month's free questions: upgrade to Velorin Pro", "http status: 402", false},
      {"backend 401", nullptr, [] { return ScriptedTransport::reply(401); },
#ifdef _WIN32
       "session expirée : reconnecte-toi depuis l'icône (Mon compte)",
       "session expired: sign in again from the icon (My account)",
#else
       "session expirée : reconnecte-toi depuis mon icône dans la zone de notification (Mon compte)",
       "session expired: sign in again from my icon in the system tray (My account)",
#endif
       "http status: 401", false},
      {"malformed JSON", nullptr, [] { return ScriptedTransport::reply(200, "{\"text\": \"coupé"); },
       "error decoding response body: ", "error decoding response body: ", "error decoding response body: ", true},
      {"connection refused", nullptr,
       [] {
         return ScriptedTransport::fail(util::ErrorKind::failed,
                                        "Failed to connect to b.test port 443: Connection refused");
       },
       "serveur Velorin injoignable : Failed to connect to b.test port 443: Connection refused",
       "can't reach the Velorin server: Failed to connect to b.test port 443: Connection refused", "Connection refused",
       true},
      {"a description on two lines", nullptr,
       [] { return ScriptedTransport::fail(util::ErrorKind::failed, "SSL certificate problem\r\nunable to get issuer"); },
       "serveur Velorin injoignable : SSL certificate problem  unable to get issuer",
       "can't reach the Velorin server: SSL certificate problem  unable to get issuer", "SSL certificate problem",
       true},
      {"timeout", nullptr,
       [] { return ScriptedTransport::fail(util::ErrorKind::timed_out, "Operation timed out after 90001 ms"); },
       "le serveur Velorin met trop de temps à répondre : réessaie",
       "the Velorin server is taking too long to answer: try again", "Operation timed out after 90001 ms", false},
      {"claude missing",
       [](test::ScopedEnv& env, const std::filesystem::path& home) {
         use_claude(env, home, false);
         env.set("PATH", util::path_to_utf8(home));
       },
       nullptr,
       "claude introuvable : ", "claude not found: ",  // then the system's description
       "claude -p introuvable : ", false},
      {"claude failing",
       [](test::ScopedEnv& env, const std::filesystem::path& home) {
         use_claude(env, home, true);
         test::write_file(home / "err.txt", "Error: Invalid API key · Please run /login\n");
         test::write_file(home / "out.txt", "");
         env.set("FAKE_CLAUDE_STDERR", util::path_to_utf8(home / "err.txt"));
         env.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(home / "out.txt"));
         env.set("FAKE_CLAUDE_EXIT", "1");
       },
       nullptr, "Error: Invalid API key · Please run /login\n", "Error: Invalid API key · Please run /login\n",
       "Invalid API key · Please run /login", true},
      {"claude reporting an error",
       [](test::ScopedEnv& env, const std::filesystem::path& home) {
         use_claude(env, home, true);
         test::write_file(home / "out.txt",
                          R"({"type":"result","result":"quota atteint","is_error":true})"
                          "\n");
         env.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(home / "out.txt"));
       },
       nullptr, "quota atteint", "quota atteint", "quota atteint", true},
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
    // A description of the system's own is known by its start (its rest is the system's).
    if (c.detail_shown && expected == c.detail) {
      EXPECT_EQ(answer.error().rfind(expected, 0), 0u) << answer.error();
    } else if (std::string(c.kind) == "claude missing") {
      EXPECT_EQ(answer.error().rfind(expected, 0), 0u) << answer.error();
      EXPECT_GT(answer.error().size(), expected.size()) << "the system's description follows";
    } else {
      EXPECT_EQ(answer.error(), expected);
    }
    EXPECT_EQ(answer.error().find(c.detail) != std::string::npos, c.detail_shown) << answer.error();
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
