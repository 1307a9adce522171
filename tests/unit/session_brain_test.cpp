// The session file, the choice of brain, the "/ask" and "/needs-screen" requests
// and the pointing tag.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "i18n/desktop_words.h"
#include "account.h"
#include "brain/ask.h"
#include "brain/conversations.h"
#include "support/backend_support.h"
#include "support/test_support.h"
#include "util/base64.h"

namespace velorin {
namespace {

using test::ScriptedTransport;

TEST(SessionToken, ReadTrimmedFromPlainOrProtectedFiles) {
  test::DataFolders folders;
  const auto file = folders.roaming() / "session";
  EXPECT_FALSE(account::session_token());
  // Whitespace goes from both ends only, so "tok 1" keeps its inner space, and a file with nothing
  // else in it counts as no token. The bytes ff fe 80 are not valid UTF-8 and give no token
  // either. The last case is wrapped in U+00A0 and U+2003, so trimming has to know Unicode spaces
  // as well as ASCII ones.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"tok-123\n", "tok-123"},  {"\r\n  tok 1\t\n", "tok 1"}, {" \n\t \n", std::nullopt},
      {"", std::nullopt},        {"\xff\xfe\x80", std::nullopt}, {"\xc2\xa0tok\xe2\x80\x83", "tok"},
  };
  // Every case overwrites the same file, so a token remembered from an earlier read would fail the
  // next comparison.
  for (const auto& [content, token] : cases) {
    test::write_file(file, content);
    EXPECT_EQ(account::session_token(), token) << content;
  }
  ASSERT_EQ(account::store_session_token("Secret.Token_42").error(), "");
  EXPECT_EQ(account::session_token(), std::string("Secret.Token_42"));
#ifdef _WIN32
  // Stored protected for this user, not as readable text.
  EXPECT_EQ(test::read_file(file).find("Secret.Token_42"), std::string::npos);
#else
  // Masking with perms::all leaves the nine permission bits, so the file must be exactly 0600 and
  // its folder exactly 0700, whatever the umask would have given.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(folders.roaming()).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
#endif
  account::delete_session_token();
  EXPECT_FALSE(account::session_token());
  account::delete_session_token();  // nothing to delete: no trouble
}

TEST(BrainChoice, FollowsTokenBackendAndDeveloperSwitch) {
  test::DataFolders folders;
  test::ScopedEnv env;
  struct Row {
    bool token;
    std::optional<std::string> url;
    std::optional<std::string> dev;
    brain::BrainKind kind;
    const char* name;
  };
  // A token with a non-empty address selects the backend, even with the developer switch on. An
  // empty address selects the developer brain, token or not, while an unset one does not. The
  // switch counts by being set, not by its value: "" turns it on in the fifth row, and the sixth,
  // identical but for the unset switch, gets no brain.
  const Row rows[] = {
      {true, "https://b.test", std::nullopt, brain::BrainKind::backend, "backend"},
      {true, "https://b.test", "1", brain::BrainKind::backend, "backend"},
      {true, "", std::nullopt, brain::BrainKind::developer, "claude -p"},
      {false, "", std::nullopt, brain::BrainKind::developer, "claude -p"},
      {false, "https://b.test", "", brain::BrainKind::developer, "claude -p"},
      {false, "https://b.test", std::nullopt, brain::BrainKind::none, "aucun (non connecté)"},
      {false, std::nullopt, std::nullopt, brain::BrainKind::none, "aucun (non connecté)"},
  };
  for (const auto& row : rows) {
    if (row.token) {
      test::write_file(folders.roaming() / "session", "t");
    } else {
      // All rows share one folder, so a row without a token must remove the one an earlier row
      // wrote; otherwise the fourth row would still run signed in.
      account::delete_session_token();
    }
    env.set("VELORIN_BACKEND_URL", row.url);
    env.set("VELORIN_DEV", row.dev);
    EXPECT_EQ(brain::choose_brain(), row.kind) << row.name;
    EXPECT_EQ(brain::brain_name(), row.name);
  }
}

// Each test starts signed in, with a backend address and the developer switch unset. Clearing the
// switch matters for the signed-out tests, where a value inherited from the machine's environment
// would select the developer brain instead of none.
class BackendQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("VELORIN_BACKEND_URL", "https://b.test");
    env_.set("VELORIN_DEV", std::nullopt);
    test::write_file(folders_.roaming() / "session", "tok\n");
  }
  brain::Answer ask_with_reply(int status, const std::string& body) {
    ScriptedTransport wire([&](const auto&) { return ScriptedTransport::reply(status, body); });
    auto answer = brain::ask("question", std::nullopt, {42, "title"}, nullptr);
    // The transport lives only as long as this call, so its requests are kept in sent_ for the
    // test to inspect afterwards. An empty sent_ means the question never reached the wire.
    sent_ = wire.requests();
    return answer;
  }
  test::DataFolders folders_;
  test::ScopedEnv env_;
  test::StoreClock clock_{1'700'000'000'000};
  std::vector<platform::HttpRequest> sent_;
};

TEST_F(BackendQuestion, BodyCarriesConversationHistoryAndScreenshot) {
  // Recorded under id 42, the id both questions below use, so the exchange shows up in their
  // history. The "hi" answered to the first question is absent from the second body: asking does
  // not record an exchange by itself.
  brain::record_exchange(42, "earlier", "reply");
  // An explicit length is needed because the bytes contain a NUL, where a plain C string would
  // end. The count of 16 also takes in the literal's closing NUL.
  std::string jpeg("\xff\xd8\xff\xe0 jpeg\0bytes", 16);
  test::write_file(folders_.root() / "shot.jpg", jpeg);
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200, R"({"text":"hi"})"); });
  const auto answer = brain::ask("look", brain::Screenshot{folders_.root() / "shot.jpg", 1920, 1080}, {42, "title"}, nullptr);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "hi");
  static_cast<void>(brain::ask("plain", std::nullopt, {42, "title"}, nullptr));
  const auto sent = wire.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url, "https://b.test/ask");
  const auto with = nlohmann::json::parse(*sent[0].body);
  EXPECT_EQ(with["conversation"], (nlohmann::json{{"id", "42"}, {"title", "title"}}));
  EXPECT_EQ(with["history"], nlohmann::json::parse(R"([["earlier","reply"]])"));
  EXPECT_EQ(with["image"], util::base64_encode(jpeg));
  EXPECT_EQ(with["width"], 1920);
  EXPECT_EQ(with["height"], 1080);
  const auto without = nlohmann::json::parse(*sent[1].body);
  // Without a screenshot the three keys are left out altogether, not sent as null or zero.
  EXPECT_FALSE(without.contains("image") || without.contains("width") || without.contains("height"));
  // The bytes themselves: compact, keys in alphabetical order, the picture among them.
  EXPECT_EQ(*sent[0].body, R"({"conversation":{"id":"42","title":"title"},"height":1080,"history":[["earlier","reply"]],)"
                           R"("image":")" + util::base64_encode(jpeg) + R"(","question":"look","width":1920})");
  EXPECT_EQ(*sent[1].body,
            R"({"conversation":{"id":"42","title":"title"},"history":[["earlier","reply"]],"question":"plain"})");
  bool bearer = false;
  // The session file holds "tok" and a newline; the header must carry the trimmed token, since a
  // line break has no place in a header value.
  for (const auto& [k, v] : sent[1].headers) bearer |= k == "Authorization" && v == "Bearer tok";
  EXPECT_TRUE(bearer);
  // Sixteen bytes make five groups of three with one byte left over, hence the two padding signs.
  EXPECT_EQ(util::base64_encode("any carnal pleas"), "YW55IGNhcm5hbCBwbGVhcw==");
}

TEST(Base64, TheStandardVectorsAndAppending) {
  // One leftover byte ends in "==", two end in "=", and a full group of three has no padding. The
  // last input needs its explicit length to keep the zero byte; its bits split into 63, 63, 56 and
  // 0, which spell "//4A" and cover the slash of the alphabet.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(util::base64_encode(bytes), text) << text;
    std::string body = "{\"image\":\"";
    // Appending must leave the text already in the body alone and start its own groups of three at
    // the first picture byte, whatever the length of that text.
    util::base64_append(body, bytes);
    EXPECT_EQ(body, "{\"image\":\"" + text) << text;
  }
}

// The picture is written straight into the body's text: whatever the question, the
// conversation's title or the history hold, the body stays one JSON object whose "image" is
// the picture and whose question is the question, letter for letter.
TEST_F(BackendQuestion, HostileTextsCannotReshapeTheBodyAroundThePicture) {
  const std::string jpeg("\xff\xd8\xff\xe0 picture", 12);
  test::write_file(folders_.root() / "shot.jpg", jpeg);
  // These try to close the string or the object early, to hide a quote behind backslashes, to cut
  // the text at a NUL, and to slip in raw control characters. The accented letters and the emoji
  // must come back unchanged too.
  const std::string spellings[] = {
      "\",\"image\":\"AAAA",
      "\"}",
      "\"},{\"image\":\"x\"}",
      "back\\slash\\\",\"image\":\"",
      std::string("nul\0inside", 10),
      "ligne\ncassée\t\u2028",
      "}}}]]]",
      "\xc3\xa9t\xc3\xa9 \xf0\x9f\x91\xbb",
  };
  for (const auto& text : spellings) {
    // The same text goes into the history, the question and the title, so each place where outside
    // text enters the body is tried.
    brain::record_exchange(7, text, text);
    ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200, R"({"text":"ok"})"); });
    const auto answer = brain::ask(text, brain::Screenshot{folders_.root() / "shot.jpg", 1280, 720}, {7, text}, nullptr);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const auto sent = wire.requests();
    ASSERT_EQ(sent.size(), 1u);
    // With exceptions turned off, a broken body parses to a discarded value, which is not an
    // object; the next check then fails and prints the body instead of the test ending on a throw.
    const auto body = nlohmann::json::parse(*sent[0].body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << *sent[0].body;
    // Six keys are expected: conversation, height, history, image, question and width. A smuggled
    // new key would make seven, but a repeated "image" would not change the count, so the values
    // are compared as well.
    EXPECT_EQ(body.size(), 6u);
    EXPECT_EQ(body["image"], util::base64_encode(jpeg));
    EXPECT_EQ(body["question"], text);
    EXPECT_EQ(body["conversation"]["title"], text);
    EXPECT_EQ(body["width"], 1280);
    EXPECT_EQ(body["height"], 720);
    bool json_type = false;
    for (const auto& [k, v] : sent[0].headers) json_type |= k == "Content-Type" && v == "application/json";
    EXPECT_TRUE(json_type);
  }
}

TEST_F(BackendQuestion, RepliesAndStatusesBecomeAnswersOrTexts) {
  const bool windows = i18n::kThisDesktop == i18n::Desktop::Windows;
  // An empty optional in text means the question must fail, and only then is error compared.
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> text;
    std::string error;
  };
  // A string under "text" wins even when it is empty and an "error" stands beside it, so the first
  // row succeeds with "". Without one, the "error" string becomes the message; a number under
  // "text" or a body that is an array counts as an empty answer.
  const std::vector<Case> cases = {
      {200, R"({"text":"","error":"x"})", "", ""},
      {200, R"({"error":"quota"})", std::nullopt, "quota"},
      {200, R"({"text":5})", std::nullopt, test::ui("réponse vide", "empty answer")},
      {200, R"(["text"])", std::nullopt, test::ui("réponse vide", "empty answer")},
      {401, "", std::nullopt, windows ? test::ui("session expirée : reconnecte-toi depuis l'icône (Mon compte)", "session expired: sign in again from the icon (My account)") : test::ui("session expirée : reconnecte-toi depuis mon icône dans la zone de notification (Mon compte)", "session expired: sign in again from my icon in the system tray (My account)")},
      {402, "", std::nullopt, test::ui("tes questions gratuites du mois sont épuisées : passe à Velorin Pro", "you've used up this month's free questions: upgrade to Velorin Pro")},
      {403, "", std::nullopt, test::ui("Ce compte est suspendu. Écris-nous si c'est une erreur.", "This account is suspended. Write to us if this is a mistake.")},
      {429, "", std::nullopt, test::ui("quota mensuel Velorin Pro atteint", "Velorin Pro monthly quota reached")},
      {500, "", std::nullopt, test::ui("le serveur Velorin a répondu par une erreur (500) : réessaie dans un instant", "the Velorin server answered with an error (500): try again in a moment")},
  };
  for (const auto& c : cases) {
    // The session is written once for all cases. Had the 401 case removed it, the later statuses
    // would produce the sign-in message instead of their own.
    const auto answer = ask_with_reply(c.status, c.body);
    EXPECT_EQ(answer.ok(), c.text.has_value()) << c.status << c.body;
    if (c.text) {
      EXPECT_EQ(answer.value_or(""), *c.text) << c.status << c.body;
    } else {
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // The reader's description of what it could not read.
  EXPECT_EQ(ask_with_reply(200, "{oops").error().rfind("error decoding response body: ", 0), 0u);
  // A 401 leaves the session in place.
  EXPECT_TRUE(account::session_token());
}

TEST_F(BackendQuestion, SignedOutWithoutDeveloperSwitchSendsNothing) {
  // With the token gone, the address set and the switch unset, no brain is available, so the
  // scripted 200 must stay unused.
  account::delete_session_token();
  const auto answer = ask_with_reply(200, R"({"text":"no"})");
  EXPECT_TRUE(sent_.empty());
  const bool windows = i18n::kThisDesktop == i18n::Desktop::Windows;
  EXPECT_EQ(answer.error(),
            windows ? test::ui("Connecte-toi à ton compte Velorin : mon icône en bas à droite, près de l'horloge → Mon compte",
                               "Sign in to your Velorin account: my icon at the bottom right, by the clock → My account")
                    : test::ui("Connecte-toi à ton compte Velorin : mon icône dans la zone de notification → Mon compte",
                               "Sign in to your Velorin account: my icon in the system tray → My account"));
  // Still signed out here, yet the error is about the picture: an unreadable screenshot is
  // reported ahead of the missing session. Searching with rfind from position 0 makes this a
  // prefix test, leaving the system's own detail free to vary.
  const auto missing = brain::ask("q", brain::Screenshot{folders_.root() / "none.jpg", 1, 1}, {1, "t"}, nullptr);
  EXPECT_EQ(missing.error().rfind(test::ui("capture illisible : ", "unreadable screenshot: "), 0), 0u);
}

TEST_F(BackendQuestion, NeedsScreenFallsBackToYes) {
  // Only the boolean false spares the screenshot. A string, even "yes", and a reply that is not
  // JSON both fall back to yes.
  const std::vector<std::pair<std::string, brain::ScreenNeed>> cases = {
      {R"({"screen":true})", brain::ScreenNeed::yes},
      {R"({"screen":false})", brain::ScreenNeed::no},
      {R"({"screen":"yes"})", brain::ScreenNeed::yes},
      {"nope", brain::ScreenNeed::yes},
  };
  for (const auto& [body, need] : cases) {
    ScriptedTransport wire([&](const auto&) { return ScriptedTransport::reply(200, body); });
    EXPECT_EQ(brain::needs_screen("q"), need) << body;
    EXPECT_EQ(wire.requests().at(0).url, "https://b.test/needs-screen");
  }
  account::delete_session_token();
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
  // Signed out is its own result, not the yes fallback, so a caller can tell a question that could
  // not be put from one that was answered badly.
  EXPECT_EQ(brain::needs_screen("q"), brain::ScreenNeed::cannot_ask);
  EXPECT_TRUE(wire.requests().empty());
}

TEST(BrainPoint, LastTagGivesTextPointSizeAndLabel) {
  struct Case {
    const char* answer;
    const char* text;
    bool point;
    double x, y;
    bool size;
    double w, h;
    const char* label;
  };
  // The last tag counts: an earlier one stays in the text, and whatever follows the last is
  // dropped. Numbers may have spaces around them, a sign or an exponent, so "-1.5e2" is -150, and
  // the closing bracket may be missing. A zero width loses the size but keeps the point. Three
  // numbers, hex or an inner space give no point, yet the tag still leaves the text. The label
  // keeps its spaces and later colons.
  const Case cases[] = {
      {"Click Save [POINT:120,45:Save]", "Click Save", true, 120, 45, false, 0, 0, "Save"},
      {"A [POINT:1,2] then B [POINT:3,4,10,20:Box] tail", "A [POINT:1,2] then B", true, 3, 4, true, 10, 20, "Box"},
      {"x [POINT: 10 , 20 ]", "x", true, 10, 20, false, 0, 0, ""},
      {"x [POINT:10,20,0,5]", "x", true, 10, 20, false, 0, 0, ""},
      {"x [POINT:10,20:a:b]", "x", true, 10, 20, false, 0, 0, "a:b"},
      {"x [POINT:10,20: Save ]", "x", true, 10, 20, false, 0, 0, " Save "},
      {"x [POINT:-1.5e2,+.5", "x", true, -150, 0.5, false, 0, 0, ""},
      {"x [POINT:none]", "x", false, 0, 0, false, 0, 0, ""},
      {"x [POINT:10]", "x", false, 0, 0, false, 0, 0, ""},
      {"x [POINT:10,20,30]", "x", false, 0, 0, false, 0, 0, ""},
      {"x [POINT:10,20,]", "x", false, 0, 0, false, 0, 0, ""},
      {"x [POINT:0x10,20]", "x", false, 0, 0, false, 0, 0, ""},
      {"x [POINT:1 0,20]", "x", false, 0, 0, false, 0, 0, ""},
      {"x [POINT:1.2.3,20]", "x", false, 0, 0, false, 0, 0, ""},
      {"  plain answer \n", "plain answer", false, 0, 0, false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = brain::parse_point(c.answer);
    EXPECT_EQ(r.text, c.text) << c.answer;
    // Stops the test on a mismatch, because the lines below dereference the point and an empty
    // optional must not be read.
    ASSERT_EQ(r.point.has_value(), c.point) << c.answer;
    if (!c.point) continue;
    EXPECT_DOUBLE_EQ(r.point->x, c.x) << c.answer;
    EXPECT_DOUBLE_EQ(r.point->y, c.y) << c.answer;
    EXPECT_EQ(r.point->size.has_value(), c.size) << c.answer;
    if (c.size) {
      EXPECT_EQ(*r.point->size, std::make_pair(c.w, c.h));
    }
    EXPECT_EQ(r.point->label, c.label);
  }
  // Infinity and NaN are accepted as numbers, so having a point does not mean its coordinates are
  // finite. They stand apart from the table because NaN never compares equal, even to itself.
  const auto odd = brain::parse_point("[POINT:INF,nan]");
  ASSERT_TRUE(odd.point);
  EXPECT_TRUE(std::isinf(odd.point->x));
  EXPECT_TRUE(std::isnan(odd.point->y));
}

}  // namespace
}  // namespace velorin
