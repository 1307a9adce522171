// The real HTTP stack (libcurl) against the in-process fake backend.
#include <gtest/gtest.h>

#include <zlib.h>

#include <nlohmann/json.hpp>

#include "account.h"
#include "backend.h"
#include "backend_fake_server.h"
#include "brain/ask.h"
#include "brain/conversations.h"
#include "shell_bridge/sign_in.h"
#include "support/backend_support.h"
#include "support/test_support.h"
#include "http/http_agent.h"
#include "update/status.h"

namespace velorin {
namespace {

// Points the program at a fresh FakeBackend for each test, so that calls go through the real
// client and the test can check both the text shown to the user and the requests that arrived. The
// sign-in and update state outlives a single test, which is why SetUp resets it.
class BackendOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("VELORIN_BACKEND_URL", server_.url());
    env_.set("VELORIN_DEV", std::nullopt);
    shell_bridge::reset_sign_in();
    update::reset_for_tests();
  }
  // The slow-server test shortens the limits of the shared agent. Without putting longer ones
  // back, later tests in the same process would run with its one-second limit.
  void TearDown() override {
    http::http_agent().set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
    shell_bridge::reset_sign_in();
  }
  brain::Answer ask(const std::string& q = "question") { return brain::ask(q, std::nullopt, {7, "t"}, nullptr); }
  // Turns a failed answer into nullopt, so that a comparison reports a mismatch instead of reading
  // a value that isn't there.
  static std::optional<std::string> text_of(const brain::Answer& answer) {
    if (!answer.ok()) return std::nullopt;
    return *answer;
  }
  // Stores the token directly instead of going through the sign-in endpoints, so no request is
  // recorded and tests can count their own exactly. An ASSERT in a helper leaves only the helper,
  // not the test that called it.
  void sign_in_for_test() { ASSERT_EQ(account::store_session_token(test::FakeBackend::kToken).error(), ""); }

  // Declared first and so destroyed last: the server still runs while the other members are torn
  // down.
  test::FakeBackend server_;
  test::DataFolders folders_;
  test::ScopedEnv env_;
  test::RecordedServices hooks_;
  test::StoreClock clock_{1'700'000'000'000};
};

TEST_F(BackendOverHttp, EveryRequestCarriesTheVersionHeadersOnce) {
  sign_in_for_test();
  EXPECT_EQ(text_of(ask()), std::optional<std::string>("Bonjour [POINT:10,20:ici]"));
  EXPECT_EQ(brain::needs_screen("q"), brain::ScreenNeed::no);
  account::account_info();
  update::check_status();
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 5u);  // /ask, /needs-screen, /me, then /me and /app/status for the plan
  for (const auto& r : seen) {
    // The count catches a header added twice, which header() alone would hide by returning just
    // one of the values.
    EXPECT_EQ(r.count("x-velorin-version"), 1u) << r.path;
    EXPECT_EQ(r.count("x-velorin-os"), 1u) << r.path;
    EXPECT_EQ(r.header("x-velorin-version"), std::string("0.1.13"));
    EXPECT_EQ(r.header("x-velorin-os"), std::string("linux"));
  }
  EXPECT_EQ(server_.requests_to("/ask").at(0).header("Authorization"), "Bearer " + std::string(test::FakeBackend::kToken));
  // The status check goes out without the session token, although the user is signed in at this
  // point.
  EXPECT_EQ(server_.requests_to("/app/status").at(0).count("Authorization"), 0u);
  const auto status = server_.requests_to("/app/status").at(0);
  // The whole query is compared, so an extra parameter fails too. The plan "pro" comes from the
  // built-in /me answer, fetched just before.
  EXPECT_EQ(status.query, (std::multimap<std::string, std::string>{{"os", "linux"}, {"plan", "pro"}, {"version", "0.1.13"}}));
}

TEST_F(BackendOverHttp, StatusesAndBrokenBodiesReachTheBubbleAsText) {
  sign_in_for_test();
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {402, "tes questions gratuites du mois sont épuisées : passe à Velorin Pro",
       "you've used up this month's free questions: upgrade to Velorin Pro"},
      {404, "le serveur Velorin a répondu par une erreur (404) : réessaie dans un instant", "the Velorin server answered with an error (404): try again in a moment"},
      {502, "Claude n'a pas pu répondre : réessaie dans un instant", "Claude couldn't answer: try again in a moment"},
      {503, "Claude est très demandé en ce moment : réessaie dans un instant", "Claude is very busy right now: try again in a moment"},
  };
  for (const auto& [status, french, english] : cases) {
    // The body is a well-formed answer on purpose: with an error status its text must not reach
    // the user, and the status alone picks the message.
    server_.script("/ask", {status, R"({"text":"not delivered"})", {}, {}, {}});
    EXPECT_EQ(ask().error(), test::ui(french, english)) << status;
  }
  // The JSON stops inside a string, so the status is fine and the failure can come only from
  // reading the body.
  server_.script("/ask", {200, R"({"text": "cut)", {}, {}, {}});
  const auto broken = ask();
  EXPECT_FALSE(broken.ok());
  // The reader's description of what it could not read.
  EXPECT_EQ(broken.error().rfind("error decoding response body: ", 0), 0u) << broken.error();
}

TEST_F(BackendOverHttp, SlowServerHitsTheWholeCallLimit) {
  sign_in_for_test();
  // The second value, 1000 ms, is the limit for the whole call that the cases below run into.
  http::http_agent().set_timeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(1000));
  const auto timeout_text = test::ui("le serveur Velorin met trop de temps à répondre : réessaie",
                                     "the Velorin server is taking too long to answer: try again");
  // Slow to start, and a body that keeps trickling in: both are bounded by the whole-call limit.
  server_.script("/ask", {200, R"({"text":"late"})", {}, std::chrono::milliseconds(1800), {}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask().error(), timeout_text);
  // The server waits 1800 ms before answering, so finishing under 1600 ms shows that the client
  // gave up by itself; the 600 ms above the limit leave room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1600));
  // These 26 bytes at 100 ms each need about 2.6 s. Data arrives all the time, so a limit on
  // silence alone would never end this call.
  server_.script("/ask", {200, R"({"text":"trickled slowly"})", {}, {}, std::chrono::milliseconds(100)});
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask().error(), timeout_text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1600));
  // Slow but within the limit is fine.
  server_.script("/ask", {200, R"({"text":"in time"})", {}, std::chrono::milliseconds(300), {}});
  EXPECT_EQ(text_of(ask()), std::optional<std::string>("in time"));
}

TEST_F(BackendOverHttp, RedirectToAnotherHostLosesTheAuthorizationAndNeverGetsTheBody) {
  sign_in_for_test();
  const std::string elsewhere = "http://localhost:" + std::to_string(server_.port());
  // A 307 would resend the question to another origin: not followed.
  server_.script("/ask", {307, "", {{"Location", elsewhere + "/elsewhere"}}, {}, {}});
  server_.script("/elsewhere", {200, R"({"text":"moved"})", {}, {}, {}});
  EXPECT_FALSE(ask().ok());
  EXPECT_TRUE(server_.requests_to("/elsewhere").empty());
  // A GET is followed there, without the credentials.
  server_.script("/start", {302, "", {{"Location", elsewhere + "/elsewhere"}}, {}, {}});
  const auto outcome =
      http::http_agent().get(server_.url() + "/start", {}, {{"Authorization", std::string("Bearer ") + test::FakeBackend::kToken}});
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const auto moved = server_.requests_to("/elsewhere");
  // The refused 307 left nothing for this path, so the single entry is the followed GET. It has
  // lost the credentials but still carries the version header, once.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].count("Authorization"), 0u);
  EXPECT_EQ(moved[0].count("x-velorin-version"), 1u);
  EXPECT_EQ(moved[0].method, "GET");
  EXPECT_EQ(server_.requests_to("/start").at(0).count("Authorization"), 1u);
}

// Zeros, gzip-compressed: a few kilobytes on the wire, many megabytes once decoded.
std::string gzip_of_zeros(std::size_t size) {
  const std::string zeros(size, '\0');
  z_stream stream{};
  // 15 is the largest window and the added 16 makes zlib write a gzip wrapper, which is what the
  // Content-Encoding header of the reply announces.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can write
  // everything; the string is cut to the real length afterwards.
  std::string out(deflateBound(&stream, zeros.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST_F(BackendOverHttp, RepliesArePassedOverOnceTheirDecodedBodyIsTooLarge) {
  const std::string bomb = gzip_of_zeros(64u << 20);
  // The compressed body must itself be under the limit. Only then does a refusal of /bomb prove
  // that the decoded bytes are counted, here 64 << 20 = 67,108,864 of them.
  ASSERT_LT(bomb.size(), platform::kMaxReplyBytes);
  const auto answer = [](std::string body, std::multimap<std::string, std::string> headers = {}) {
    test::Scripted scripted;
    scripted.body = std::move(body);
    scripted.headers = std::move(headers);
    return scripted;
  };
  // One byte over the limit is refused, while /fits, exactly at the limit, must come through
  // whole: the bound is inclusive.
  server_.script("/big", answer(std::string(platform::kMaxReplyBytes + 1, 'x')));
  server_.script("/bomb", answer(bomb, {{"Content-Encoding", "gzip"}}));
  server_.script("/fits", answer(std::string(platform::kMaxReplyBytes, 'y')));
  for (const char* path : {"/big", "/bomb"}) {
    const auto outcome = http::http_agent().get(server_.url() + path);
    ASSERT_FALSE(outcome.ok()) << path;
    EXPECT_EQ(outcome.error(), "reply larger than " + std::to_string(platform::kMaxReplyBytes) + " bytes")
        << path;
    EXPECT_TRUE(outcome.failed_with(util::ErrorKind::too_large)) << path;
  }
  const auto fits = http::http_agent().get(server_.url() + "/fits");
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->body.size(), platform::kMaxReplyBytes);
  // A caller may ask for less.
  platform::HttpRequest small;
  small.method = "GET";
  small.url = server_.url() + "/fits";
  small.max_body_bytes = 1000;
  // Sent through the platform layer directly, since the limit is a field of its request. /fits
  // passed under the default limit above, so the refusal comes from the 1000 bytes asked for here.
  const auto refused = platform::http_send(small);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "reply larger than 1000 bytes");
  EXPECT_TRUE(refused.failed_with(util::ErrorKind::too_large));
}

TEST_F(BackendOverHttp, PlainHttpBackendElsewhereIsNeverContacted) {
  sign_in_for_test();
  // Names under .invalid never resolve, so the error text is what tells a refusal made beforehand
  // from a failed lookup. Plain http is accepted in the other tests, where the host is 127.0.0.1.
  env_.set("VELORIN_BACKEND_URL", "http://velorin.invalid:" + std::to_string(server_.port()));
  const auto answer = ask();
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), test::ui("l'adresse du serveur Velorin n'est pas chiffrée (http) : je ne l'ai pas contacté",
                                     "the Velorin server's address isn't encrypted (http): I didn't contact it"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BackendOverHttp, SignInWithASpacedCodeThenSignOutWithTheBackendDown) {
  shell_bridge::sign_in("login-email", "  ada@example.com");
  // The question is taken for a code despite the space and the dash, now that an address is
  // waiting for one.
  ASSERT_TRUE(shell_bridge::code_sign_in_email("12 34-56"));
  // The question worker hands a code-looking question to sign-in with the pending address.
  shell_bridge::sign_in("login-code:" + *shell_bridge::pending_sign_in_email(), "12 34-56");
  EXPECT_EQ(account::session_token(), std::string(test::FakeBackend::kToken));
  const auto code = server_.requests_to("/api/auth/sign-in/email-otp");
  ASSERT_EQ(code.size(), 1u);
  // Both values arrive tidied: the address without its leading spaces, and "12 34-56" as 123456,
  // the code the fake backend accepts.
  EXPECT_EQ(nlohmann::json::parse(code[0].body), (nlohmann::json{{"email", "ada@example.com"}, {"otp", "123456"}}));
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Connecté : ada@example.com. Offre Velorin Pro, 3 question(s) sur 500 ce mois-ci.",
                                              "Signed in: ada@example.com. Velorin Pro plan, 3 of 500 questions used this month."));
  // Stopped before signing out, so the sign-out request can't be answered. The local token must go
  // all the same, and the bubble and the menu item must say so.
  server_.stop();
  account::toggle_session();
  EXPECT_FALSE(account::session_token());
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Tu es déconnecté.", "You're signed out."));
  EXPECT_EQ(hooks_.session_item_texts().back(), test::ui("Se connecter", "Sign in"));
}

TEST_F(BackendOverHttp, WrongCodeAndUnreachableServer) {
  shell_bridge::sign_in("login-email", "ada@example.com");
  // 000000 isn't the code the fake backend accepts, so it answers 401, which the user sees as a
  // wrong or expired code.
  shell_bridge::sign_in("login-code:ada@example.com", "000000");
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Connexion impossible : code incorrect ou expiré", "Couldn't sign in: wrong or expired code"));
  server_.stop();
  shell_bridge::sign_in("login-email", "ada@example.com");
  // Then curl's own description of the refused connection.
  const std::string start = test::ui("Je n'ai pas pu envoyer le code : serveur Velorin injoignable : ",
                                     "I couldn't send the code: can't reach the Velorin server: ");
  // Only the start of the message is fixed, as curl's wording can vary; the size check then makes
  // sure that some description follows it.
  EXPECT_EQ(hooks_.bubbles().back().rfind(start, 0), 0u) << hooks_.bubbles().back();
  EXPECT_GT(hooks_.bubbles().back().size(), start.size()) << hooks_.bubbles().back();
}

}  // namespace
}  // namespace velorin
