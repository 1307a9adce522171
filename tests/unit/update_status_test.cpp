// Version comparison and the app status check, over a scripted backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/backend_support.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "http/http_agent.h"
#include "http/url.h"
#include "log.h"
#include "update/status.h"

#include <algorithm>
#include <atomic>

namespace velorin {
namespace {

using test::ScriptedTransport;

// Drives version comparison, reply parsing and the seen file as direct calls, then runs
// update::check_status whole against scripted replies. The fixture's check() answers one status
// request per call, and the tests read the outcome from recorded notices, tray operations, the
// log, updates.json and latest_links(). What one check leaves behind shapes the next, so repeated
// calls within a test show which notices are held back, and reset_for_tests() separates the tests.
// The last two tests follow a 426 reply, from the HTTP agent's hook to the background check it may
// start.
TEST(UpdateVersions, ComparedNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // A missing component counts as 0, so "1.2" and "1.2.0" are equal. Leading v's of either case
  // are skipped, however many there are. A suffix neither raises nor lowers a version: "2.0-beta"
  // equals "2.0", while "2.0.1-beta" is newer only through its third number.
  const Case cases[] = {
      {"1.10", "1.9", true},         {"1.9", "1.10", false},       {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},       {"vVv1.3", "1.2", true},      {"V1.2", "v1.2", false},
      {"2.0-beta", "2.0", false},    {"2.0+build", "2.0", false},  {"2.0.1-beta", "2.0", true},
      {"1.2rc1", "1.2", false},      {"0.2", "0.1.20", true},      {"", "0.1.13", false},
      {"0.1.13", "0.1.13", false},   {" 0.1.14 ", "0.1.13", true}, {"99999999999999999999", "1", false},
      {"1.", "1.0", false},          {"1.0.0.1", "1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(update::is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  // The trailing dot opens a third component with no digits, which reads as 0.
  EXPECT_EQ(update::version_numbers("1.2."), (std::vector<std::uint64_t>{1, 2, 0}));
  // The largest 64-bit value is still read exactly, with the "x" ending the digits. One more no
  // longer fits, and gives 0 instead of stopping at the maximum.
  EXPECT_EQ(update::next_version_number("18446744073709551615x"), 18446744073709551615ull);
  EXPECT_EQ(update::next_version_number("18446744073709551616"), 0u);
}

TEST(UpdateStatusReply, ObjectAndArrayFormsAgreeAndNullsAreChecked) {
  const auto object = update::parse_status(nlohmann::json::parse(
      R"({"latest":"0.2","update":{"available":true,"required":false,"notes":null,"url":"https://u"},"announcement":null})"));
  // The array form goes by position: latest, then the update as available, required, notes and
  // url.
  const auto array = update::parse_status(nlohmann::json::parse(R"(["0.2",[true,false,null,"https://u"]])"));
  // Both must have parsed before the arrows below read their values.
  ASSERT_TRUE(object.ok() && array.ok());
  EXPECT_EQ(object->latest, array->latest);
  EXPECT_EQ(object->update.url, array->update.url);
  EXPECT_EQ(object->update.available, array->update.available);
  // Null is refused for latest, update, available and an announcement's id, although the replies
  // above show it accepted for notes and for the whole announcement. An update array with a fifth
  // element and a bare number are refused too.
  for (const char* invalid : {R"({"update":null})", R"({"latest":null})", R"({"update":{"available":null}})",
                              R"(["0.2",[true,false,null,null,5]])", R"({"announcement":{"id":null}})", R"(42)"}) {
    EXPECT_FALSE(update::parse_status(nlohmann::json::parse(invalid)).ok()) << invalid;
  }
  // No top-level field is compulsory, so an empty object parses.
  EXPECT_TRUE(update::parse_status(nlohmann::json::parse("{}")).ok());
}

TEST(UpdateSeenFile, ReadsBothFormsAndWritesTheFixedOrder) {
  // The keys come in the opposite order to the one written back, with an unknown key that the
  // output must lose.
  const auto seen = update::parse_seen(R"({"announcements":["a","b"],"update":"0.2","other":1})");
  EXPECT_EQ(seen.update, std::string("0.2"));
  EXPECT_EQ(seen.announcements, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(update::seen_json(seen), R"({"update":"0.2","announcements":["a","b"]})");
  // In the array form, null stands for no recorded update and the ids follow.
  EXPECT_EQ(update::parse_seen(R"([null,["x"]])").announcements, std::vector<std::string>{"x"});
  // Text that cannot be used gives an empty record instead of an error. One wrong type, such as a
  // number among the ids, is enough for that.
  for (const char* unusable : {"", "{", R"({"update":3})", R"({"announcements":[1]})", R"({} x)"}) {
    const auto empty = update::parse_seen(unusable);
    EXPECT_FALSE(empty.update) << unusable;
    EXPECT_TRUE(empty.announcements.empty()) << unusable;
  }
}

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The update code keeps its last links, the time of the last too-old notice and the ready flag
    // for the whole process. Without this reset a result would depend on which test ran before.
    update::reset_for_tests();
    env_.set("VELORIN_BACKEND_URL", "https://b.test");
  }
  void TearDown() override { update::reset_for_tests(); }
  // One check answered with this status body; "/me" answers me_body.
  std::vector<platform::HttpRequest> check(const std::string& body, const std::string& me_body = "{}") {
    // The reply bodies are captured by reference, so the requests have to be made before this call
    // returns.
    ScriptedTransport wire([&](const platform::HttpRequest& r) {
      // The plan comes from "/me", which is asked only when a session file exists. Its reply is
      // kept apart from the status body for that reason.
      if (r.url.find("/me") != std::string::npos) return ScriptedTransport::reply(200, me_body);
      return ScriptedTransport::reply(200, body);
    });
    update::check_status();
    return wire.requests();
  }
  test::DataFolders folders_;
  test::ScopedEnv env_;
  // Notices, tray operations and moods add up over the checks of one test, so a later check is
  // judged by the new total or by counts taken beforehand.
  test::RecordedServices hooks_;
};

TEST_F(UpdateCheck, QueryNamesVersionOsAndPlan) {
  auto sent = check(R"({"latest":"0.1.13"})");
  // With no session file there is a single request, and the plan falls back to free.
  ASSERT_EQ(sent.size(), 1u);
  // 0.1.13 is the running version, the one that the "latest" values in these tests are measured
  // against.
  EXPECT_NE(sent[0].url.find("https://b.test/app/status?version=0.1.13&os="), std::string::npos);
  EXPECT_NE(sent[0].url.find("&plan=free"), std::string::npos);
  for (const auto& [name, value] : sent[0].headers) EXPECT_NE(name, "Authorization");
  // With a session, "/me" is asked first and its plan goes into the status query, which makes the
  // status request the second one, sent[1].
  test::write_file(folders_.roaming() / "session", "tok\n");
  sent = check(R"({"latest":"0.1.13"})", R"({"plan":"pro"})");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].url.find("&plan=pro"), std::string::npos);
}

TEST_F(UpdateCheck, NewVersionIsAnnouncedOnceWithShortNotesAndItsLink) {
  // 160 characters is the longest text still shown. The reply adds two spaces on each side, 164 in
  // all, so the notes must be trimmed before they are measured.
  const std::string notes160(160, 'n');
  check(R"({"latest":"0.2","update":{"available":true,"notes":"  )" + notes160 + R"(  ","url":"https://velorin.test/dl"}})");
  auto notices = hooks_.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, test::ui("Une nouvelle version de Velorin est prête (0.2). " + notes160 + " Je t'ouvre la page ?",
                                      "A new version of Velorin is ready (0.2). " + notes160 + " Shall I open the page?"));
  EXPECT_EQ(notices[0].link, std::string("https://velorin.test/dl"));
  EXPECT_EQ(notices[0].button, test::ui("Ouvrir la page", "Open the page"));
  // This record of the version is what holds back a second notice for 0.2.
  EXPECT_EQ(test::read_file(folders_.roaming() / "updates.json"), R"({"update":"0.2","announcements":[]})");
  EXPECT_EQ(update::latest_links().update, std::make_pair(std::string("0.2"), std::string("https://velorin.test/dl")));
  // Old items are removed before the new one goes in at position 0, so repeated checks do not pile
  // up entries in the tray.
  EXPECT_EQ(hooks_.tray_operations(),
            (std::vector<std::string>{"remove update-app", "remove announcement",
                                      "text update-app=" + test::ui("Mettre à jour Velorin (0.2)", "Update Velorin (0.2)"),
                                      "insert update-app@0"}));
  // Same version again: no second notice. Longer notes are left out whole.
  check(R"({"latest":"0.2","update":{"available":true}})");
  // 161 characters is one over the limit. The version differs from the recorded 0.2, so a notice
  // is still due.
  check(R"({"latest":"0.3","update":{"available":true,"notes":")" + std::string(161, 'n') + R"("}})");
  notices = hooks_.notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].text, test::ui("Une nouvelle version de Velorin est prête (0.3).", "A new version of Velorin is ready (0.3)."));
  // This reply has no url: the notice then carries no link, and its text drops the question about
  // opening the page.
  EXPECT_FALSE(notices[1].link);
}

TEST_F(UpdateCheck, RequiredUpdateNoticeAtMostOncePerHourAndNeverRecorded) {
  const std::string required = R"({"latest":"0.2","update":{"available":true,"required":true,"url":"https://u.test"}})";
  check(required);
  check(required);
  ASSERT_EQ(hooks_.notices().size(), 1u);
  EXPECT_EQ(hooks_.notices()[0].link, std::string("https://u.test"));
  // Moves the last notice back exactly one hour, so the next check may speak again without a real
  // wait.
  update::set_last_too_old_notice(std::chrono::steady_clock::now() - std::chrono::seconds(3600));
  check(required);
  EXPECT_EQ(hooks_.notices().size(), 2u);
  // A required update is held back by time alone. If it were written to the seen file, it could be
  // silenced for good after one notice.
  EXPECT_FALSE(std::filesystem::exists(folders_.roaming() / "updates.json"));
}

TEST_F(UpdateCheck, LinksOfOtherSchemesAreDropped) {
  for (const char* url : {"ftp://u.test", "HTTPS://u.test", " https://u.test", "javascript:alert(1)"}) {
    update::reset_for_tests();
    // The url is part of the announcement id, which makes the id new in each round. A repeated id
    // would give no notice and leave the link check below with less to look at.
    check(std::string(R"({"latest":"9.0","update":{"available":true,"url":")") + url +
          R"("},"announcement":{"id":"x)" + url + R"(","text":"hi","url":")" + url + R"("}})");
    EXPECT_FALSE(update::latest_links().update) << url;
    EXPECT_FALSE(update::latest_links().announcement) << url;
    for (const auto& n : hooks_.notices()) EXPECT_FALSE(n.link) << url;
  }
}

TEST_F(UpdateCheck, OneLinkFilterDecidesTheButtonAndTheOpener) {
  // These urls have an accepted kind of scheme but hold a space, an escape character, a quote or a
  // tab.
  for (const char* url : {"https://n.test/a b", "https://n.test/\x1b[2J", "https://n.test/\"x", "http://n.test/\tx"}) {
    update::reset_for_tests();
    // dump() escapes the url, which keeps the reply valid JSON. Pasted in raw, the quote or
    // control characters would make the parse fail, and the link filter would never be reached.
    // The id uses a hash of the url for the same reason.
    check(std::string(R"({"latest":"9.0","update":{"available":true,"url":)") + nlohmann::json(url).dump() +
          R"(},"announcement":{"id":"x)" + std::to_string(std::hash<std::string>{}(url)) +
          R"(","text":"hi","url":)" + nlohmann::json(url).dump() + "}}");
    EXPECT_FALSE(update::latest_links().update) << url;
    EXPECT_FALSE(update::latest_links().announcement) << url;
    for (const auto& n : hooks_.notices()) EXPECT_FALSE(n.link) << url;
    // The opener's filter must agree with the tray and the notices; otherwise a button could
    // appear for a link that is then refused.
    EXPECT_FALSE(http::safe_link(url)) << url;
  }
}

// A component too large for 64 bits counts as 0 when versions are compared; the version
// itself is kept as received, in the log line, the tray item and the notice.
TEST_F(UpdateCheck, AVersionThatOverflowsIsComparedAsZeroAndShownAsReceived) {
  struct Case {
    const char* latest;
    bool notice;  // newer than the running version once the overflowing part counts as 0
  };
  // Against 0.1.13, "1.18446744073709551616" reads as 1, 0 and is newer.
  // "0.99999999999999999999999.5" reads as 0, 0, 5 and is older, and "v18446744073709551616.2-rc1"
  // reads as 0, 2 and is newer.
  for (const Case c : {Case{"99999999999999999999", false}, Case{"1.18446744073709551616", true},
                       Case{"0.99999999999999999999999.5", false}, Case{"v18446744073709551616.2-rc1", true}}) {
    SCOPED_TRACE(c.latest);
    update::reset_for_tests();
    std::filesystem::remove(folders_.roaming() / "updates.json");
    // The recorder and the log keep growing over the rounds, so each round looks only at what
    // comes after these marks.
    const auto notices_before = hooks_.notices().size();
    const auto tray_before = hooks_.tray_operations().size();
    const auto log_before = test::read_file(log::path()).size();
    check(std::string(R"({"latest":")") + c.latest + R"(","update":{"available":true,"url":"https://u.test/dl"}})");
    // The link and tray item follow the reply's available flag, even when the comparison finds
    // nothing newer. Only the notice depends on the comparison.
    EXPECT_EQ(update::latest_links().update, std::make_pair(std::string(c.latest), std::string("https://u.test/dl")));
    const auto tray = hooks_.tray_operations();
    ASSERT_GT(tray.size(), tray_before);
    EXPECT_NE(std::find(tray.begin() + static_cast<std::ptrdiff_t>(tray_before), tray.end(),
                        "text update-app=" + test::ui("Mettre à jour Velorin (", "Update Velorin (") + c.latest + ")"),
              tray.end());
    const auto logged = test::read_file(log::path()).substr(log_before);
    EXPECT_NE(logged.find(std::string("état de l'appli : dernière ") + c.latest + ", mise à jour disponible"),
              std::string::npos)
        << logged;
    const auto notices = hooks_.notices();
    EXPECT_EQ(notices.size() - notices_before, c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_NE(notices.back().text.find(std::string("(") + c.latest + ")"), std::string::npos) << notices.back().text;
    }
  }
  EXPECT_EQ(update::version_numbers("1.18446744073709551616"), (std::vector<std::uint64_t>{1, 0}));
}

TEST_F(UpdateCheck, AnnouncementsShownOnceKeepingTheLast50Ids) {
  // Ids a0 to a50 make 51, one more than the file keeps, so a0 has to drop out and a1 becomes the
  // oldest.
  for (int i = 0; i < 51; ++i) {
    check(R"({"latest":"0.1.13","announcement":{"id":"a)" + std::to_string(i) +
          R"(","text":" Bonjour ","level":"warning","url":"https://news.test"}})");
  }
  // None of these three adds a notice: a50 was already seen, the next has no usable id, and the
  // last has only blank text.
  check(R"({"latest":"0.1.13","announcement":{"id":"a50","text":"again"}})");
  check(R"({"latest":"0.1.13","announcement":{"id":"","text":"no id","url":"https://n.test"}})");
  check(R"({"latest":"0.1.13","announcement":{"id":"blank","text":"  \n ","url":"https://n.test"}})");
  const auto notices = hooks_.notices();
  ASSERT_EQ(notices.size(), 51u);
  EXPECT_EQ(notices[0].text, "Bonjour");
  EXPECT_EQ(notices[0].button, test::ui("Ouvrir le lien", "Open the link"));
  // Each of the 51 announcements shown also set a mood; the three silent ones did not.
  EXPECT_EQ(hooks_.moods().size(), 51u);
  const auto seen = update::parse_seen(test::read_file(folders_.roaming() / "updates.json"));
  ASSERT_EQ(seen.announcements.size(), 50u);
  EXPECT_EQ(seen.announcements.front(), "a1");
  EXPECT_EQ(seen.announcements.back(), "a50");
  // The id-less announcement still puts its link in the tray; the blank one does not.
  EXPECT_FALSE(update::latest_links().announcement);
}

TEST_F(UpdateCheck, FailuresChangeNothing) {
  check(R"({"latest":"0.2","update":{"available":true,"url":"https://u.test"}})");
  const auto links = update::latest_links();
  // Text that is not JSON, a field of the wrong type and a repeated key are all refused, and must
  // leave the links of the good check in place.
  for (const char* bad : {"not json", R"({"update":null})", R"({"latest":"1","latest":"2"})"}) check(bad);
  EXPECT_EQ(update::latest_links().update, links.update);
  env_.set("VELORIN_BACKEND_URL", "");
  EXPECT_TRUE(check("{}").empty());
}

TEST_F(UpdateCheck, TooOldReplyStartsOneBackgroundCheckOnlyWhenAllowed) {
  // Atomic because the check runs on a background thread while the test reads the count.
  std::atomic<int> status_checks{0};
  // Declared for the whole test so that it outlives the background check. The status reply sets
  // required without available, which is enough for a notice.
  ScriptedTransport wire([&](const platform::HttpRequest& r) {
    if (r.url.find("/app/status") != std::string::npos) {
      ++status_checks;
      return ScriptedTransport::reply(200, R"({"latest":"0.2","update":{"required":true}})");
    }
    return ScriptedTransport::reply(426);
  });
  // Before the setup hook has run, a 426 starts nothing.
  EXPECT_FALSE(update::on_too_old());
  update::set_app_ready();
  EXPECT_TRUE(update::on_too_old());
  // on_too_old() returns before the check is done, so the notice has to be waited for. The assert
  // also protects the [0] below.
  ASSERT_TRUE(test::wait_until([&] { return !hooks_.notices().empty(); }));
  ASSERT_EQ(hooks_.notices().size(), 1u);
  EXPECT_FALSE(hooks_.notices()[0].link);
  // The too-old notice was just shown: the next 426 starts no check for an hour.
  EXPECT_FALSE(update::on_too_old());
  // Of the three 426 reports, only the one after set_app_ready() and before the notice led to a
  // request.
  EXPECT_EQ(status_checks.load(), 1);
}

TEST(HttpAgentTooOld, OnlyA426ReachesTheStatusCheck) {
  std::atomic<int> reactions{0};
  // Puts a counter in place of the real reaction, so the hourly limit in update::on_too_old()
  // plays no part here.
  util::Installed<http::Services> counting(http::services(), {.on_too_old = [&reactions] { ++reactions; }});
  // 426 comes twice and must count twice: the agent reports each one and leaves any limiting to
  // the hook.
  for (const int status : {200, 401, 426, 500, 426}) {
    test::ScriptedTransport wire([status](const auto&) { return test::ScriptedTransport::reply(status); });
    (void)http::http_agent().get("https://b.test/me");
  }
  EXPECT_EQ(reactions.load(), 2);
}

}  // namespace
}  // namespace velorin
