// E-mail sign-in, the account line and sign-out, over a scripted backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account.h"
#include "shell_bridge/sign_in.h"
#include "support/backend_support.h"
#include "support/test_support.h"
#include "util/threads.h"

namespace velorin {
namespace {

using test::ScriptedTransport;

// Masking trims the address, keeps the first character of the local part and splits at the first
// at sign, so "élodie@a@b" keeps "@a@b". The kept character is a whole one, not a byte, as "é"
// shows. An empty local part becomes "?", and a text without an at sign is hidden entirely.
TEST(SignInText, DigitsAndMaskedAddresses) {
  EXPECT_EQ(shell_bridge::digits_only("12 34-56"), "123456");
  EXPECT_EQ(shell_bridge::digits_only("a1٢3"), "13");  // other scripts' digits are dropped
  const std::vector<std::pair<std::string, std::string>> masks = {
      {"  alice@example.com ", "a***@example.com"}, {"no-at-sign", "***"}, {"@example.com", "?***@example.com"},
      {"élodie@a@b", "é***@a@b"},
  };
  for (const auto& [address, masked] : masks) EXPECT_EQ(shell_bridge::mask_email(address), masked);
}

// The pending sign-in is held outside the fixture, so it is reset on both sides of each test. The
// folders, environment and recorded services belong to the fixture and are renewed with it.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("VELORIN_BACKEND_URL", "https://b.test");
    shell_bridge::reset_sign_in();
  }
  void TearDown() override { shell_bridge::reset_sign_in(); }
  test::DataFolders folders_;
  test::ScopedEnv env_;
  test::RecordedServices hooks_;
};

// Follows one sign-in from start to end: the address requests a code and becomes pending, the code
// is exchanged for a session token, and the account is then fetched to build the bubble. While an
// address is pending, a typed question of 4 to 10 ASCII digits, spaces and hyphens aside, counts
// as the code.
TEST_F(SignIn, EmailThenCodeStoresTheSessionAndShowsTheAccount) {
  ScriptedTransport wire([](const platform::HttpRequest& r) {
    if (r.url.ends_with("/send-verification-otp")) return ScriptedTransport::reply(200, "ignored");
    // The token is taken from this header, not from the body. Its inner space and tab must survive
    // unchanged into the stored session.
    if (r.url.ends_with("/sign-in/email-otp")) return ScriptedTransport::reply(200, "", {{"Set-Auth-Token", "tok en\t1"}});
    if (r.url.ends_with("/me"))
      return ScriptedTransport::reply(200, R"({"email":"a@b.test","plan":"pro","used":3,"limit":500})");
    return ScriptedTransport::reply(404);
  });
  shell_bridge::sign_in("login-email", "a@b.test");
  EXPECT_EQ(shell_bridge::pending_sign_in_email(), std::string("a@b.test"));
  const auto hint = test::ui("Code reçu à a@b.test…", "Code sent to a@b.test…");
  // The prompt's mode carries the address after "login-code:", so the answer comes back with the
  // address it belongs to.
  EXPECT_EQ(hooks_.prompts().back(), std::make_pair(hint, std::string("login-code:a@b.test")));
  // The same pair is also set as the pending prompt, which lets the code prompt be reopened if it
  // was closed.
  EXPECT_EQ(hooks_.pending_prompts().back(), std::make_pair(hint, std::string("login-code:a@b.test")));
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Je t'ai envoyé un code à a@b.test.", "I sent a code to a@b.test."));

  // A typed question that looks like a code is the code, grouped by any Unicode space
  // (no-break U+00A0, thin U+2009, narrow no-break U+202F, ideographic U+3000) or hyphens.
  for (const char* code : {" 12 34-56 ", "123\u00a0456", "123\u2009456", "12\u202f34\u202f56", "\u3000123-456\u2028",
                           "1234", "1234567890"})
    EXPECT_EQ(shell_bridge::code_sign_in_email(code), std::string("a@b.test")) << code;
  // Other digits, other marks, too few or too many digits: a question.
  for (const char* question : {"123", "12345678901", "12a456", "1234 ok?", "123\u200b456", "123_456", "123\u2010456",
                               "\uff11\uff12\uff13\uff14", "12\u0663456", "- -  -", "123.456"})
    EXPECT_FALSE(shell_bridge::code_sign_in_email(question)) << question;

  shell_bridge::sign_in("login-code:a@b.test", "12 34-56");
  const auto sent = wire.requests();
  // Stops the test here if the count is wrong, since the lines below index into the list. The
  // three requests are the code request, the code check and the account fetch.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(*sent[0].body), (nlohmann::json{{"email", "a@b.test"}, {"type", "sign-in"}}));
  // The typed "12 34-56" is sent as bare digits.
  EXPECT_EQ(nlohmann::json::parse(*sent[1].body), (nlohmann::json{{"email", "a@b.test"}, {"otp", "123456"}}));
  EXPECT_EQ(account::session_token(), std::string("tok en\t1"));
  EXPECT_FALSE(shell_bridge::pending_sign_in_email());
  EXPECT_FALSE(shell_bridge::code_sign_in_email("123456"));  // nothing pending any more: a question
  // A pair of empty strings clears the pending prompt, so after success nothing asks for the code
  // again.
  EXPECT_EQ(hooks_.pending_prompts().back(), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(hooks_.session_item_texts().back(), test::ui("Se déconnecter", "Sign out"));
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Connecté : a@b.test. Offre Velorin Pro, 3 question(s) sur 500 ce mois-ci.",
                                              "Signed in: a@b.test. Velorin Pro plan, 3 of 500 questions used this month."));
}

// A failed code check must leave the address pending, so the user can type another code without
// asking for a new one.
TEST_F(SignIn, CodeFailuresKeepThePendingSignIn) {
  struct Case {
    ScriptedTransport::Reply reply;
    std::string french, english;
  };
  // 400 and 403 both mean a bad code, while another status such as 402 is shown with its number. A
  // 200 isn't enough on its own: a missing token, a blank one or one holding the control byte 0x7f
  // counts as no session. In that last literal the "o" isn't a hex digit, so the escape ends after
  // "7f".
  const std::vector<Case> cases = {
      {ScriptedTransport::reply(400), "code incorrect ou expiré", "wrong or expired code"},
      {ScriptedTransport::reply(403), "code incorrect ou expiré", "wrong or expired code"},
      {ScriptedTransport::reply(402), "le serveur Velorin a répondu par une erreur (402) : réessaie dans un instant", "the Velorin server answered with an error (402): try again in a moment"},
      {ScriptedTransport::reply(200), "le serveur n'a pas renvoyé de session", "the server didn't send back a session"},
      {ScriptedTransport::reply(200, "", {{"set-auth-token", " \t "}}), "le serveur n'a pas renvoyé de session", "the server didn't send back a session"},
      {ScriptedTransport::reply(200, "", {{"set-auth-token", "t\x7fok"}}), "le serveur n'a pas renvoyé de session", "the server didn't send back a session"},
  };
  {
    // This transport lives in its own block so that it is gone before the loop sets up its own. It
    // only serves to make the address pending.
    ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
    shell_bridge::sign_in("login-email", "a@b.test");
  }
  // The cases share one pending sign-in, so each also proves that the failure before it left the
  // state usable.
  for (const auto& c : cases) {
    ScriptedTransport wire([&](const auto&) { return c.reply; });
    shell_bridge::sign_in("login-code:a@b.test", "123456");
    EXPECT_EQ(hooks_.bubbles().back(), test::ui("Connexion impossible : " + c.french, "Couldn't sign in: " + c.english));
    EXPECT_FALSE(account::session_token());
    EXPECT_EQ(shell_bridge::pending_sign_in_email(), std::string("a@b.test"));
  }
}

// Goes through three situations in turn: no server address, the age limit of a pending sign-in,
// and the timers that clear the remembered prompt.
TEST_F(SignIn, NoBackendAndExpiry) {
  // An empty address counts as not configured. Both steps then fail with the same reason before
  // any request is made.
  env_.set("VELORIN_BACKEND_URL", "");
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
  shell_bridge::sign_in("login-email", "a@b.test");
  const auto not_set = test::ui("le serveur Velorin n'est pas encore configuré", "the Velorin server isn't set up yet");
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Je n'ai pas pu envoyer le code : ", "I couldn't send the code: ") + not_set);
  shell_bridge::sign_in("login-code:a@b.test", "1234");
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Connexion impossible : ", "Couldn't sign in: ") + not_set);
  shell_bridge::sign_in("login-cod", "1234");  // neither mode: nothing sent, but a trace in the log
  EXPECT_TRUE(wire.requests().empty());
  // The log names the unknown mode but gives only the length of the typed text, here 4 bytes for
  // "1234". What was typed may be a code or an address, so it isn't written out.
  EXPECT_NE(test::read_file(folders_.local() / "state" / "velorin.log")
                .find("WARN saisie ignorée : mode d'invite inconnu « login-cod » (4 octets)"),
            std::string::npos);

  env_.set("VELORIN_BACKEND_URL", "https://b.test");
  shell_bridge::sign_in("login-email", "a@b.test");
  ASSERT_TRUE(shell_bridge::pending_sign_in_email());
  // Only the first close is reported as true for this pending sign-in; the second returns false.
  EXPECT_TRUE(shell_bridge::note_code_prompt_closed());
  EXPECT_FALSE(shell_bridge::note_code_prompt_closed());
  // The two steps add up: at 599 seconds the address is still pending, and at 600 it has expired.
  // The limit itself is therefore already too old.
  shell_bridge::age_pending_sign_in_for_tests(std::chrono::seconds(599));
  EXPECT_TRUE(shell_bridge::pending_sign_in_email());
  shell_bridge::age_pending_sign_in_for_tests(std::chrono::seconds(1));
  EXPECT_FALSE(shell_bridge::pending_sign_in_email());
  // The prompt for the code expires together with the address.
  EXPECT_FALSE(shell_bridge::code_prompt());

  // The expiry timer of the latest request clears the remembered prompt; an older one does nothing.
  util::ManualTimers timers;
  // Created after the earlier sign-ins, the manual timers hold just the two requested from here
  // on. The first is due at 600 seconds. The second starts at 100 and is due at 700.
  shell_bridge::sign_in("login-email", "first@b.test");
  timers.advance(std::chrono::seconds(100));
  shell_bridge::sign_in("login-email", "second@b.test");
  // The clock is now at 600. Were the first timer to clear the prompt regardless of which request
  // is current, the second address would be lost 100 seconds early.
  timers.advance(std::chrono::seconds(500));  // the first request's timer has fired
  EXPECT_EQ(hooks_.pending_prompts().back().second, "login-code:second@b.test");
  // At 699 the second prompt is still there, and the next second brings it to 700 and clears it.
  timers.advance(std::chrono::seconds(99));
  EXPECT_EQ(hooks_.pending_prompts().back().second, "login-code:second@b.test");
  timers.advance(std::chrono::seconds(1));
  EXPECT_EQ(hooks_.pending_prompts().back(), std::make_pair(std::string(), std::string()));
  // Both timers have run, so none is left waiting.
  EXPECT_EQ(timers.pending(), 0u);
  for (const auto& [name, delay] : timers.requested()) EXPECT_EQ(delay, shell_bridge::kSignInLifetime) << name;
}

// Signed out, both entry points open a prompt instead of contacting the server. Which one depends
// on the pending sign-in: the address is asked for first, and once a code has been sent, the code
// is asked for.
TEST_F(SignIn, AccountWhenSignedOutOpensThePrompt) {
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
  account::account_info();
  EXPECT_EQ(hooks_.prompts().back(), std::make_pair(test::ui("Ton e-mail pour te connecter à Velorin…", "Your e-mail to sign in to Velorin…"),
                                                    std::string("login-email")));
  shell_bridge::sign_in("login-email", "a@b.test");
  account::toggle_session();
  EXPECT_EQ(hooks_.prompts().back().second, "login-code:a@b.test");
  // The single request is the one that sent the code. Neither account_info nor toggle_session
  // added another.
  EXPECT_EQ(wire.requests().size(), 1u);
  // A pending sign-in isn't a session, so the menu item still offers to sign in.
  EXPECT_EQ(account::session_item_label(), test::ui("Se connecter", "Sign in"));
}

// A reply of odd shape must still give a readable line, never an exception.
TEST_F(SignIn, AccountLineFromPartialReplies) {
  // Writing the session file is enough to be signed in, so no code exchange is needed here.
  test::write_file(folders_.roaming() / "session", "tok");
  // A missing or non-string address reads "?"; the usage is shown as the reply gives it,
  // as compact JSON, and "null" when it is missing.
  const std::vector<std::tuple<int, std::string, std::string, std::string>> cases = {
      {200, R"({"used":"3"})", "Connecté : ?. Offre gratuite, \"3\" question(s) sur null ce mois-ci.",
       "Signed in: ?. Free plan, \"3\" of null questions used this month."},
      {200, "[1]", "Connecté : ?. Offre gratuite, null question(s) sur null ce mois-ci.",
       "Signed in: ?. Free plan, null of null questions used this month."},
      {200, R"({"email":42,"plan":"PRO","used":3})", "Connecté : ?. Offre gratuite, 3 question(s) sur null ce mois-ci.",
       "Signed in: ?. Free plan, 3 of null questions used this month."},
      {200, R"({"email":"ada@b.test","used":3})", "Connecté : ada@b.test. Offre gratuite, 3 question(s) sur null ce mois-ci.",
       "Signed in: ada@b.test. Free plan, 3 of null questions used this month."},
      {200, R"({"email":"","plan":"pro","used":3,"limit":null})",
       "Connecté : . Offre Velorin Pro, 3 question(s) sur null ce mois-ci.",
       "Signed in: . Velorin Pro plan, 3 of null questions used this month."},
      {200, R"({"email":"ada@b.test","plan":"pro","used":{"b": [1, 2.5], "a": true},"limit":"illimité"})",
       "Connecté : ada@b.test. Offre Velorin Pro, {\"a\":true,\"b\":[1,2.5]} question(s) sur \"illimité\" ce mois-ci.",
       "Signed in: ada@b.test. Velorin Pro plan, {\"a\":true,\"b\":[1,2.5]} of \"illimité\" questions used this month."},
      {200, R"({"email":"ada@b.test","plan":"pro","used":3,"limit":500})",
       "Connecté : ada@b.test. Offre Velorin Pro, 3 question(s) sur 500 ce mois-ci.",
       "Signed in: ada@b.test. Velorin Pro plan, 3 of 500 questions used this month."},
      {401, "", "session expirée : reconnecte-toi", "session expired: sign in again"},
  };
  // The plan is compared exactly, so "PRO" reads as the free plan. An array body is treated like
  // an object with no members, and an empty address stays empty and doesn't become "?". The object
  // given as usage comes out with its keys sorted, "a" before "b", because the JSON library orders
  // them.
  for (const auto& [status, body, french, english] : cases) {
    ScriptedTransport wire([&](const auto&) { return ScriptedTransport::reply(status, body); });
    account::account_info();
    EXPECT_EQ(hooks_.bubbles().back(), test::ui(french, english));
  }
  // The last case was a 401, which tells the user to sign in again but doesn't delete the stored
  // token.
  EXPECT_TRUE(account::session_token());
}

// With a session present, the toggle signs out. The server is told once, but its answer decides
// nothing: the file is deleted and the user told so even when the connection is refused.
TEST_F(SignIn, SignOutIsLocalEvenWithTheBackendDown) {
  test::write_file(folders_.roaming() / "session", "tok");
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::fail(util::ErrorKind::failed, "Connection refused"); });
  account::toggle_session();
  ASSERT_EQ(wire.requests().size(), 1u);
  EXPECT_EQ(wire.requests()[0].url, "https://b.test/api/auth/sign-out");
  EXPECT_FALSE(std::filesystem::exists(folders_.roaming() / "session"));
  EXPECT_EQ(hooks_.session_item_texts().back(), test::ui("Se connecter", "Sign in"));
  EXPECT_EQ(hooks_.bubbles().back(), test::ui("Tu es déconnecté.", "You're signed out."));
  // No backend configured: nothing is sent, the session still goes.
  test::write_file(folders_.roaming() / "session", "tok");
  env_.set("VELORIN_BACKEND_URL", "");
  account::toggle_session();
  // The count is unchanged since the first sign-out, so the second one made no request.
  EXPECT_EQ(wire.requests().size(), 1u);
  EXPECT_FALSE(account::session_token());
}

}  // namespace
}  // namespace velorin
