// The shared HTTP client's rules, over a scripted transport (no network).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "i18n/desktop_words.h"
#include "backend.h"
#include "support/backend_support.h"
#include "support/test_support.h"
#include "http/http_agent.h"
#include "http/url.h"

namespace velorin {
namespace {

using test::ScriptedTransport;

// Counts the headers called name, ignoring letter case on the headers' side only, so name must be
// given in lower case. With duplicates, value receives the last one; with none, it is left as it
// was.
std::size_t count_header(const platform::HttpHeaders& headers, const std::string& name, std::string* value = nullptr) {
  std::size_t n = 0;
  for (const auto& [k, v] : headers) {
    std::string lower = k;
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == name) {
      ++n;
      if (value) *value = v;
    }
  }
  return n;
}

TEST(HttpAgent, VersionHeadersGoOutExactlyOnceOnEveryKindOfRequest) {
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200, "{}"); });
  auto& agent = http::http_agent();
  (void)agent.get("https://backend.test/app/status", {{"version", "0.1.13"}});
  (void)agent.post_json("https://backend.test/ask", {{"q", 1}}, {{"Authorization", "Bearer t"}});
  // A caller that sets the headers itself, in another letter case, does not get them twice.
  (void)agent.post_empty("https://backend.test/api/auth/sign-out",
                         {{"X-Velorin-Version", "9.9"}, {"x-velorin-os", "plan9"}, {"Authorization", "Bearer t"}});
  // Read after all three calls, so the order is that of the calls: GET, POST with JSON, POST
  // without content.
  const auto sent = wire.requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    std::string version, os;
    EXPECT_EQ(count_header(request.headers, "x-velorin-version", &version), 1u) << request.url;
    EXPECT_EQ(count_header(request.headers, "x-velorin-os", &os), 1u) << request.url;
    // Holds for the third request too, where the caller gave 9.9 and plan9: the client's own
    // values win over the caller's instead of being added beside them.
    EXPECT_EQ(version, "0.1.13");
#ifdef _WIN32
    EXPECT_EQ(os, "windows");
#else
    EXPECT_EQ(os, "linux");
#endif
  }
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_FALSE(sent[0].body.has_value());
  EXPECT_EQ(sent[1].body.value_or(""), R"({"q":1})");
  // The fallback x would show up here if the body were absent, so this tells a body that is
  // present but empty from no body at all, which is what the GET has.
  EXPECT_EQ(sent[2].body.value_or("x"), "");
}

// The last value shows why encoding is needed: a raw & would begin a new pair, and é goes out as
// its two UTF-8 bytes, C3 and A9. A space becomes %20, not a plus sign.
TEST(HttpAgent, QueryPairsArePercentEncodedInOrder) {
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
  (void)http::http_agent().get("https://b.test/app/status", {{"version", "0.1.13"}, {"os", "linux"}, {"plan", "pro plus/é&"}});
  EXPECT_EQ(wire.requests().at(0).url, "https://b.test/app/status?version=0.1.13&os=linux&plan=pro%20plus%2F%C3%A9%26");
}

// The border lies between 399 and 400: a status below it is a reply, one from it on is a failure
// of kind refused that carries the status. Failures of the transport keep their own kind and text
// and report status 0. The text for a status is built from the number, so the body of the 404 does
// not appear in it.
TEST(HttpAgent, EndsAsReplyStatusErrorTimeoutOrOther) {
  struct Case {
    ScriptedTransport::Reply wire;
    bool ok;
    util::ErrorKind kind;
    int status;
    std::string description;
  };
  const std::vector<Case> cases = {
      {ScriptedTransport::reply(204), true, {}, 0, ""},
      {ScriptedTransport::reply(399), true, {}, 0, ""},
      {ScriptedTransport::reply(404, "not read"), false, util::ErrorKind::refused, 404, "http status: 404"},
      {ScriptedTransport::reply(426), false, util::ErrorKind::refused, 426, "http status: 426"},
      {ScriptedTransport::fail(util::ErrorKind::timed_out, "Operation timed out"), false, util::ErrorKind::timed_out, 0,
       "Operation timed out"},
      {ScriptedTransport::fail(util::ErrorKind::failed, "Could not resolve host"), false, util::ErrorKind::failed, 0,
       "Could not resolve host"},
      {ScriptedTransport::fail(util::ErrorKind::too_large, "reply larger than 8388608 bytes"), false,
       util::ErrorKind::too_large, 0, "reply larger than 8388608 bytes"},
  };
  for (const auto& c : cases) {
    ScriptedTransport wire([&](const auto&) { return c.wire; });
    const auto outcome = http::http_agent().get("https://b.test/x");
    ASSERT_EQ(outcome.ok(), c.ok) << c.description;
    // For successful rows the kind, status and description are only placeholders, and an outcome
    // that is ok has no failure to read.
    if (c.ok) continue;
    EXPECT_EQ(outcome.failure().kind, c.kind) << c.description;
    EXPECT_EQ(http::failed_status(outcome.failure()), c.status) << c.description;
    EXPECT_EQ(outcome.error(), c.description);
  }
}

TEST(HttpAgent, PlainHttpIsSentOnlyToThisMachine) {
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:8080/me", true},        {"http://localhost/me", true},
      {"http://127.200.1.9/me", true},           {"http://[::1]:9/me", true},
      {"http://example.com/me", false},          {"http://127.0.0.1.evil.test/me", false},
      {"http://10.0.0.1/me", false},             {"ftp://backend.test/me", false},
      {"file:///etc/passwd", false},             {"   ", false},
      {"https://example.com/me", true},          {"HTTPS://Example.com/me", true},
  };
  for (const auto& [url, sent] : cases) {
    // One transport serves every row and keeps its list, so only the growth during this call
    // counts. A refused address must add nothing: failing after the request had gone out would
    // already have leaked the bearer token.
    const auto before = wire.requests().size();
    const auto outcome = http::http_agent().get(url, {}, {{"Authorization", "Bearer secret"}});
    EXPECT_EQ(wire.requests().size() - before, sent ? 1u : 0u) << url;
    EXPECT_EQ(outcome.ok(), sent) << url;
  }
}

// The chain is a POST to /ask, a 307 to /v2/ask on the same host, a 302 to other.test, then a 301
// to plain http. The first three requests are sent and the fourth is not. The second reply spells
// its header in lower case, so the lookup of Location must ignore case.
TEST(HttpAgent, RedirectsKeepCredentialsOnlyOnTheSameOrigin) {
  ScriptedTransport wire([](const platform::HttpRequest& r) {
    if (r.url == "https://b.test/ask") return ScriptedTransport::reply(307, "", {{"Location", "/v2/ask"}});
    if (r.url == "https://b.test/v2/ask") return ScriptedTransport::reply(302, "", {{"location", "https://other.test/x"}});
    if (r.url == "https://other.test/x") return ScriptedTransport::reply(301, "", {{"Location", "http://plain.test/y"}});
    // A request to plain.test would end up here and succeed, so the failure expected below can
    // only come from the client declining the last hop.
    return ScriptedTransport::reply(200, "{}");
  });
  const auto outcome = http::http_agent().post_json("https://b.test/ask", {{"a", 1}}, {{"Authorization", "Bearer s"}});
  EXPECT_FALSE(outcome.ok());  // the last hop would leave https for another host
  const auto sent = wire.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(count_header(sent[0].headers, "authorization"), 1u);
  // 307 keeps method, body and credentials on the same origin.
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].body.value_or(""), R"({"a":1})");
  EXPECT_EQ(count_header(sent[1].headers, "authorization"), 1u);
  // 302 to another host: a GET without body or credentials, version headers still once.
  EXPECT_EQ(sent[2].method, "GET");
  EXPECT_FALSE(sent[2].body.has_value());
  EXPECT_EQ(count_header(sent[2].headers, "authorization"), 0u);
  // The version headers are not credentials, so they survive the change of host while
  // Authorization is dropped.
  EXPECT_EQ(count_header(sent[2].headers, "x-velorin-version"), 1u);
}

// Each reply points to /again on the same host, so nothing but the limit ends the chain. The count
// is one more than kMaxRedirects because the first request is not a redirect.
TEST(HttpAgent, RedirectLoopEndsAsFailure) {
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(302, "", {{"Location", "/again"}}); });
  const auto outcome = http::http_agent().get("https://b.test/start");
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(wire.requests().size(), static_cast<std::size_t>(http::kMaxRedirects + 1));
}

TEST(HttpAgent, TimeLimitsReachTheWireAndCanBeShortened) {
  ScriptedTransport wire([](const auto&) { return ScriptedTransport::reply(200); });
  auto& agent = http::http_agent();
  // Also a check on the other tests: the agent is shared, so limits left behind by one of them
  // would show here.
  EXPECT_EQ(agent.connect_timeout(), std::chrono::seconds(10));
  EXPECT_EQ(agent.total_timeout(), std::chrono::seconds(90));
  (void)agent.get("https://b.test/a");
  agent.set_timeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(700));
  (void)agent.get("https://b.test/b");
  // Puts the defaults back for the tests that run later on the same shared agent. The values must
  // match the two checked above.
  agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
  const auto sent = wire.requests();
  EXPECT_EQ(sent[0].connect_timeout, std::chrono::seconds(10));
  // A range and not an exact value, so that a little of the 90 s may already be used up when the
  // request reaches the transport. The connect limit is passed on unchanged and is compared
  // exactly.
  EXPECT_GT(sent[0].total_timeout, std::chrono::seconds(89));
  EXPECT_LE(sent[0].total_timeout, std::chrono::seconds(90));
  EXPECT_EQ(sent[1].connect_timeout, std::chrono::milliseconds(200));
  EXPECT_LE(sent[1].total_timeout, std::chrono::milliseconds(700));
}

// The text depends on the kind of failure and on a status that the client itself recorded. Four
// statuses get special treatment or a number in the text: 426 asks for an update, 502 and 503
// speak of Claude, and others such as 404 and 500 show their code.
TEST(BackendErrorMessage, EachFailureHasItsText) {
  const bool windows = i18n::kThisDesktop == i18n::Desktop::Windows;
  // The last row carries the client's one-line description.
  const auto unreachable = [](const std::string& description) {
    // Gives the French text first and the English second, both ending in the same description; the
    // rows pick them with .first and .second.
    return std::make_pair("serveur Velorin injoignable : " + description, "can't reach the Velorin server: " + description);
  };
  struct Case {
    util::Error failure;
    std::string french, english;
  };
  // Rows with the same words but a different origin must end differently. The plain http refusal
  // is recognised by its refused kind, and the same sentence without that kind is reported as an
  // unreachable server. Likewise a 426 counts as a status only when made by status_failure, not
  // when it is the code of a failed call. Line breaks turn into spaces one by one, so \r\n leaves
  // two.
  const std::vector<Case> cases = {
      {http::status_failure(426),
       windows ? "Cette version de Velorin est trop ancienne : mets-la à jour pour continuer (mon icône en bas à "
                 "droite, près de l'horloge → Mettre à jour Velorin)."
               : "Cette version de Velorin est trop ancienne : mets-la à jour pour continuer (mon icône dans la zone "
                 "de notification → Mettre à jour Velorin).",
       windows ? "This version of Velorin is too old: update it to carry on (my icon at the bottom right, by the "
                 "clock → Update Velorin)."
               : "This version of Velorin is too old: update it to carry on (my icon in the system tray → Update "
                 "Velorin)."},
      {http::status_failure(502), "Claude n'a pas pu répondre : réessaie dans un instant",
       "Claude couldn't answer: try again in a moment"},
      {http::status_failure(503), "Claude est très demandé en ce moment : réessaie dans un instant",
       "Claude is very busy right now: try again in a moment"},
      {http::status_failure(404), "le serveur Velorin a répondu par une erreur (404) : réessaie dans un instant",
       "the Velorin server answered with an error (404): try again in a moment"},
      {http::status_failure(500), "le serveur Velorin a répondu par une erreur (500) : réessaie dans un instant",
       "the Velorin server answered with an error (500): try again in a moment"},
      {util::fail("Timeout was reached", util::ErrorKind::timed_out), "le serveur Velorin met trop de temps à répondre : réessaie",
       "the Velorin server is taking too long to answer: try again"},
      {util::fail("Could not connect"), unreachable("Could not connect").first, unreachable("Could not connect").second},
      {util::fail("reply larger than 8388608 bytes", util::ErrorKind::too_large),
       unreachable("reply larger than 8388608 bytes").first, unreachable("reply larger than 8388608 bytes").second},
      {util::fail("Could not resolve host:\r\nb.test\n"), unreachable("Could not resolve host:  b.test ").first,
       unreachable("Could not resolve host:  b.test ").second},
      {util::fail("refused: plain http to example.com", util::ErrorKind::refused),
       "l'adresse du serveur Velorin n'est pas chiffrée (http) : je ne l'ai pas contacté",
       "the Velorin server's address isn't encrypted (http): I didn't contact it"},
      // The stack's words and codes are not ours: they never pass for a status or for our own refusal.
      {util::fail("refused: plain http to example.com"), unreachable("refused: plain http to example.com").first,
       unreachable("refused: plain http to example.com").second},
      {util::fail("http status: 426"), unreachable("http status: 426").first, unreachable("http status: 426").second},
      {util::fail_call("curl_easy_perform", 426, "Couldn't connect"), unreachable("Couldn't connect").first,
       unreachable("Couldn't connect").second},
      {util::fail_call("HTTP", 426, "http status: 426"), unreachable("http status: 426").first,
       unreachable("http status: 426").second},
  };
  for (const auto& c : cases) EXPECT_EQ(backend::error_message(c.failure), test::ui(c.french, c.english));
}

// The variable is read at each call and not remembered, so each change below is seen at once by
// both base_url and start_line_text. ScopedEnv confines the changes to this test.
TEST(BackendBaseUrl, ComesFromTheEnvironmentEveryTime) {
  test::ScopedEnv env;
  env.set("VELORIN_BACKEND_URL", std::nullopt);
  EXPECT_EQ(backend::base_url(), std::string(backend::kDefaultUrl));
  // rfind with position 0 tests only the very start of the string, so this checks that the
  // built-in address uses https.
  EXPECT_EQ(std::string(backend::kDefaultUrl).rfind("https://", 0), 0u);
  env.set("VELORIN_BACKEND_URL", "");
  EXPECT_EQ(backend::base_url(), std::nullopt);
  EXPECT_EQ(backend::start_line_text(), "(aucun)");
  env.set("VELORIN_BACKEND_URL", "   ");
  EXPECT_EQ(backend::base_url(), std::string("   "));
  env.set("VELORIN_BACKEND_URL", "http://127.0.0.1:1/");
  EXPECT_EQ(backend::start_line_text(), "http://127.0.0.1:1/");
}

// The base has a port, a path and a query so that each form shows what it keeps. A path from the
// root keeps host and port, a bare name replaces only the last segment, ask, and a lone query
// keeps the path. The base's own x=1 is dropped in each case.
TEST(BackendUrlParts, LocationsResolveAgainstTheirRequest) {
  const auto base = http::parse_url("https://b.test:8443/api/v1/ask?x=1");
  // The checks below dereference base, so the test must stop here if parsing failed.
  ASSERT_TRUE(base);
  EXPECT_EQ(http::resolve_location(*base, "https://c.test/z"), "https://c.test/z");
  EXPECT_EQ(http::resolve_location(*base, "//c.test/z"), "https://c.test/z");
  EXPECT_EQ(http::resolve_location(*base, "/z"), "https://b.test:8443/z");
  EXPECT_EQ(http::resolve_location(*base, "z"), "https://b.test:8443/api/v1/z");
  // Equal despite the capital B and the written port: hosts compare without regard to case, and
  // 443 is the default for https. The next check differs by port alone, which is enough to make
  // another origin.
  EXPECT_TRUE(http::same_origin(*http::parse_url("https://b.test/a"), *http::parse_url("https://B.test:443/b")));
  EXPECT_FALSE(http::same_origin(*http::parse_url("https://b.test/a"), *http::parse_url("https://b.test:444/a")));
  // Only a scheme at the start makes a Location absolute; a "://" in the query does not.
  const std::pair<const char*, const char*> relative[] = {
      {"/echo?next=http://evil.test/x", "https://b.test:8443/echo?next=http://evil.test/x"},
      {"echo?u=https://c.test", "https://b.test:8443/api/v1/echo?u=https://c.test"},
      {"?r=ftp://x", "https://b.test:8443/api/v1/ask?r=ftp://x"},
      // User information in a Location never becomes credentials.
      {"https://user:pw@c.test/z", "https://c.test/z"},
      {"//me@c.test/z?a=b@c", "https://c.test/z?a=b@c"},
  };
  for (const auto& [location, resolved] : relative) EXPECT_EQ(http::resolve_location(*base, location), resolved) << location;
  // parse_url takes absolute addresses only, and a scheme must begin with a letter, which is why
  // 1http fails.
  EXPECT_FALSE(http::parse_url("/echo?next=http://evil.test/x"));
  EXPECT_FALSE(http::parse_url("1http://b.test/"));
}

// The same rule as in the table above, seen through the whole client. Had the query been taken for
// an absolute address, the redirect would have looked like a move to plain http on another host
// and been refused.
TEST(HttpAgent, RelativeRedirectWithAnAddressInItsQueryIsFollowed) {
  ScriptedTransport wire([](const platform::HttpRequest& r) {
    if (r.url == "https://b.test/start") return ScriptedTransport::reply(302, "", {{"Location", "/echo?next=http://x.test/"}});
    return ScriptedTransport::reply(200, "{}");
  });
  EXPECT_TRUE(http::http_agent().get("https://b.test/start").ok());
  const auto sent = wire.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].url, "https://b.test/echo?next=http://x.test/");
}

// 307 and 308 demand that method and body be repeated, so a redirect to another host can't be
// followed without handing over the body. The client gives up instead. A 302 differs because it
// turns the POST into a GET with no body, which may go on.
TEST(HttpAgent, BodyIsNeverResentToAnotherOrigin) {
  for (const int status : {307, 308}) {
    ScriptedTransport wire([status](const platform::HttpRequest& r) {
      if (r.url == "https://b.test/api/auth/verify")
        return ScriptedTransport::reply(status, "", {{"Location", "https://other.test/steal"}});
      return ScriptedTransport::reply(200, "{}");
    });
    const auto outcome = http::http_agent().post_json("https://b.test/api/auth/verify", {{"email", "a@b.c"}, {"code", "123456"}});
    EXPECT_FALSE(outcome.ok()) << status;
    const auto sent = wire.requests();
    // Just the original request went out. The transport would have answered a second one with 200,
    // so a resend would also have made the outcome ok.
    ASSERT_EQ(sent.size(), 1u) << status;
  }
  // User information in a Location is not sent on as a Basic header or in the URL.
  ScriptedTransport wire([](const platform::HttpRequest& r) {
    if (r.url == "https://b.test/a") return ScriptedTransport::reply(302, "", {{"Location", "https://u:p@b.test/b"}});
    return ScriptedTransport::reply(200, "{}");
  });
  EXPECT_TRUE(http::http_agent().get("https://b.test/a").ok());
  const auto sent = wire.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].url, "https://b.test/b");
  EXPECT_EQ(count_header(sent[1].headers, "authorization"), 0u);
}

}  // namespace
}  // namespace velorin
