// The run of an answer's actions with a fake gate, executor, backend and bubble: who
// consents, what is journaled, and the summary.
#include <gtest/gtest.h>

#include <deque>

#include "desk/win/input/callbacks.h"
#include "i18n/i18n.h"
#include "log.h"
#include "machine/approvals.h"
#include "machine/journal.h"
#include "machine/run_actions.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace da = agent::desk_action;
using machine::Choice;

// Runs with the fakes installed in the module's slot, the way lib::wire installs the real ones.
util::Result<std::string> run_with(machine::ActionRun run, machine::ActionServices services) {
  util::Installed<machine::ActionServices> installed(machine::services(), std::move(services));
  return machine::run_actions(std::move(run));
}

// A conversation of its own for each run's approvals and refusals, which the process keeps.
std::uint64_t new_conversation() {
  static std::uint64_t next = 1000;
  return ++next;
}

// How many refusals the conversation counts, read by adding refusals up to the third.
int refusals_counted(std::uint64_t conversation) {
  for (int added = 1; added <= 3; ++added)
    if (machine::approvals().note_refusal(conversation)) return 3 - added;
  return -1;
}

struct Fakes {
  std::deque<Choice> answers;                       // the user's answers, in order
  std::deque<std::optional<util::Result<std::string>>> backend;  // the replies of /action-check
  std::vector<std::string> asked, shown, ran, bodies, recorded, contexts;
  std::vector<std::string> outlines;
  bool auto_mode = false;
  int dismiss_after = -1;  // dismissed once this many actions ran
  std::uint64_t generation = 0;  // the question counter
  std::uint64_t conversation = new_conversation();

  machine::ActionServices services() {
    machine::ActionServices s;
    s.dismissed = [this] { return dismiss_after >= 0 && static_cast<int>(ran.size()) >= dismiss_after; };
    s.question_generation = [this] { return generation; };
    s.check = [this](const agent::DeskAction& a,
                     const machine::ActionContext& context) -> util::Result<machine::PreparedAction> {
      contexts.push_back(context.title + "|" + context.program + "|" + context.question);
      if (const auto* c = std::get_if<da::Command>(&a)) return util::fail("je ne lance pas de commandes : " + c->text);
      const auto* open = std::get_if<da::Open>(&a);
      const std::string name = open ? open->target : "dossier";
      machine::PreparedAction plan;
      plan.action = a;
      plan.question = "J'ouvre « " + name + " » ?";
      plan.done = "ouvert « " + name + " »";
      plan.approval_key = "open:" + name;
      plan.auto_ok = true;
      plan.always_label = "Toujours";
      return plan;
    };
    s.execute = [this](const agent::DeskAction& a, const std::optional<agent::Shot>&) -> machine::Outcome {
      const auto* open = std::get_if<da::Open>(&a);
      ran.push_back(open ? open->target : "?");
      if (open && open->target == "casse") return util::fail_call("ouvrir", 2, "raté", util::ErrorKind::not_found);
      return std::optional<machine::Undo>{};
    };
    s.auto_mode = [this] { return auto_mode; };
    s.post_action_check = [this](const std::string& body) {
      bodies.push_back(body);
      auto reply = std::move(backend.front());
      backend.pop_front();
      return reply;
    };
    s.show = [this](const std::string& text, const std::optional<machine::Confirm>& confirm,
                    std::optional<brain::PointedAnswer>& pending, const std::optional<agent::Shot>&) {
      // The answer still waiting goes first, as the bubble shows it.
      const std::string line = pending ? pending->text + " " + text : text;
      pending.reset();
      if (!confirm) return shown.push_back(line);
      asked.push_back(line + "|" + confirm->yes + (confirm->always ? "|" + *confirm->always : ""));
    };
    s.await_choice = [this] {
      const Choice c = answers.front();
      answers.pop_front();
      return c;
    };
    s.outline = [this](const std::optional<desk::win::input::ScreenRect>& r) {
      if (!r) return outlines.push_back("hide");
      outlines.push_back(std::to_string(r->left) + "," + std::to_string(r->top) + "," +
                         std::to_string(r->right - r->left) + "," + std::to_string(r->bottom - r->top));
    };
    s.record_exchange = [this](const std::string& summary) { recorded.push_back(summary); };
    return s;
  }

  // A run of this question in this conversation.
  machine::ActionRun run(std::vector<agent::DeskAction> actions) const {
    machine::ActionRun run;
    run.actions = std::move(actions);
    run.context.question = "ouvre mes applis";
    run.conversation = conversation;
    return run;
  }
  machine::ActionRun opens(const std::vector<std::string>& targets) const {
    std::vector<agent::DeskAction> actions;
    for (const auto& t : targets) actions.push_back(da::Open{t});
    return run(std::move(actions));
  }
};

// A screenshot of a 1707 by 960 monitor at the desk's origin, 1280 by 720 pixels.
agent::Shot screenshot() {
  agent::Shot shot;
  shot.monitor = {0, 0, 1707, 960};
  shot.width = 1280;
  shot.height = 720;
  return shot;
}

TEST(RunActions, NoOnTheSecondOfThreeStopsThere) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes, Choice::no};
  const auto summary = run_with(f.opens({"a", "b", "c"}), f.services());
  EXPECT_TRUE(summary.failed_with(util::ErrorKind::refused)) << summary.error();
  EXPECT_EQ(f.ran, (std::vector<std::string>{"a"}));
  EXPECT_EQ(f.asked.size(), 2u);
  EXPECT_EQ(f.asked[0], std::string("J'ouvre « a » ?|") + i18n::pick("Oui", "Yes") + "|Toujours");
  ASSERT_EQ(f.shown.size(), 1u);
  EXPECT_EQ(f.shown[0], i18n::pick("C'est fait : ouvert « a ». Tu as dit non, je me suis arrêté là.",
                                   "Done: ouvert « a ». You said no, so I stopped there."));
  EXPECT_EQ(summary.error(), f.shown[0]);
  EXPECT_EQ(f.recorded, f.shown);
  const auto journal = machine::read_journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].action, "J'ouvre « a »");
  EXPECT_EQ(journal[0].approval, "manuel");
  EXPECT_EQ(refusals_counted(f.conversation), 1);
}

// What belongs to one run reaches the services with it: the gate reads the run's window
// and question, and the answer still waiting is shown ahead of the first question only.
TEST(RunActions, TheRunHandsItsWindowAndPendingAnswerOn) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes, Choice::yes};
  auto run = f.opens({"a", "b"});
  run.context.title = "Documents";
  run.context.program = "explorer";
  run.pending = brain::PointedAnswer{"Je les ouvre.", std::nullopt};
  ASSERT_TRUE(run_with(run, f.services()).ok());
  EXPECT_EQ(f.contexts, (std::vector<std::string>(2, "Documents|explorer|ouvre mes applis")));
  ASSERT_EQ(f.asked.size(), 2u);
  EXPECT_EQ(f.asked[0].rfind("Je les ouvre. J'ouvre « a » ?|", 0), 0u) << f.asked[0];
  EXPECT_EQ(f.asked[1].rfind("J'ouvre « b » ?|", 0), 0u) << f.asked[1];
}

// An "always" counts in the live conversation only: outside one, every action is asked.
TEST(RunActions, AlwaysOutsideAConversationIsAskedAgain) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::always, Choice::yes};
  auto run = f.opens({"a", "a"});
  run.conversation.reset();
  ASSERT_TRUE(run_with(run, f.services()).ok());
  EXPECT_EQ(f.asked.size(), 2u);
}

TEST(RunActions, AutomaticModeRunsOnlyOnABooleanTrue) {
  test::DataFolders folders;
  Fakes f;
  f.auto_mode = true;
  f.backend.push_back(util::Result<std::string>(std::string(R"({"ok":true})")));
  f.backend.push_back(util::Result<std::string>(std::string(R"({"ok":"true"})")));
  f.backend.push_back(util::Result<std::string>(util::fail("503")));
  f.backend.push_back(std::nullopt);  // signed out
  f.answers = {Choice::yes, Choice::yes, Choice::yes};
  const auto summary = run_with(f.opens({"a", "b", "c", "d"}), f.services());
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(f.asked.size(), 3u);  // b, c and d were asked
  EXPECT_EQ(f.bodies[0], R"({"action":"J'ouvre « a » ?","question":"ouvre mes applis"})");
  const auto journal = machine::read_journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].approval, "auto");
  EXPECT_EQ(journal[1].approval, "manuel");
}

// The backend's reply is anyone's text: only the boolean true under "ok" lets an action
// run without a question, and a reply that is not JSON at all is an error of its own.
TEST(RunActions, BackendAgreesOnlyToTheBooleanTrue) {
  struct Row {
    const char* body;
    std::optional<bool> agrees;  // nothing: not JSON
  };
  const Row rows[] = {
      {R"({"ok":true})", true},          {R"({"why":"x", "ok": true})", true}, {R"({"ok":"true"})", false},
      {R"({"ok":1})", false},            {R"({"OK":true})", false},            {R"({"ok":null})", false},
      {R"([{"ok":true}])", false},       {"true", false},                      {R"({"ok":{"ok":true}})", false},
      {R"({"ok":false})", false},        {"oui", std::nullopt},                {"", std::nullopt},
      {R"({"ok":true)", std::nullopt},   {R"({"ok":tru})", std::nullopt},      {R"({"ok":true} [])", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto agrees = machine::backend_agrees(row.body);
    if (!row.agrees) {
      EXPECT_TRUE(agrees.failed_with(util::ErrorKind::malformed)) << row.body;
      continue;
    }
    ASSERT_TRUE(agrees) << row.body << ": " << agrees.error();
    EXPECT_EQ(*agrees, *row.agrees) << row.body;
  }
}

TEST(RunActions, AnUnreadableBackendReplyIsAskedAndLogged) {
  test::DataFolders folders;
  Fakes f;
  f.auto_mode = true;
  f.backend.push_back(util::Result<std::string>(std::string("<html>oui</html>")));
  f.answers = {Choice::yes};
  ASSERT_TRUE(run_with(f.opens({"a"}), f.services()).ok());
  EXPECT_EQ(f.asked.size(), 1u);
  EXPECT_NE(test::read_file(log::path()).find("action-check en échec, on demande : "), std::string::npos);
}

TEST(RunActions, ThreeRefusalsStopAutomaticMode) {
  test::DataFolders folders;
  Fakes f;
  f.auto_mode = true;
  for (int i = 0; i < 3; ++i) {
    f.backend.push_back(util::Result<std::string>(std::string(R"({"ok":false})")));
    f.answers = {Choice::no};
    EXPECT_FALSE(run_with(f.opens({"a"}), f.services()).ok());
  }
  EXPECT_EQ(f.bodies.size(), 3u);
  f.answers = {Choice::yes};
  EXPECT_TRUE(run_with(f.opens({"a"}), f.services()).ok());
  EXPECT_EQ(f.bodies.size(), 3u);  // the backend was not asked again
}

TEST(RunActions, AlwaysApprovesTheKeyForTheConversation) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::always};
  ASSERT_TRUE(run_with(f.opens({"a", "a"}), f.services()).ok());
  EXPECT_EQ(f.asked.size(), 1u);
  const auto journal = machine::read_journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].approval, "manuel");
  EXPECT_EQ(journal[1].approval, "conversation");
}

TEST(RunActions, DismissedBetweenActions) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes, Choice::yes};
  f.dismiss_after = 1;
  EXPECT_FALSE(run_with(f.opens({"a", "b"}), f.services()).ok());
  EXPECT_EQ(f.ran.size(), 1u);
  EXPECT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.shown.back(), i18n::pick("C'est fait : ouvert « a ». Tu m'as arrêté.", "Done: ouvert « a ». You stopped me."));
}

TEST(RunActions, ARefusedCommandThenALaterActionStillRuns) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes};
  EXPECT_FALSE(run_with(f.run({da::Command{"ls"}, da::Open{"b"}}), f.services()).ok());
  EXPECT_EQ(f.ran, (std::vector<std::string>{"b"}));
  EXPECT_EQ(f.shown.back(), i18n::pick("C'est fait : ouvert « b ». Je ne lance pas de commandes : ls.",
                                       "Done: ouvert « b ». Je ne lance pas de commandes : ls."));
}

TEST(RunActions, AFailureIsJournaledAndStopsTheRun) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes, Choice::yes};
  const auto summary = run_with(f.opens({"casse", "b"}), f.services());
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.failure().kind, util::ErrorKind::not_found);
  EXPECT_EQ(summary.failure().call, "ouvrir");
  EXPECT_EQ(summary.failure().code, 2);
  EXPECT_EQ(f.ran.size(), 1u);
  const auto journal = machine::read_journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].result, "raté");
  EXPECT_EQ(f.shown.back(), "Raté.");
}

// A newer question answers the pending confirmation with no on the user's behalf: that is
// not a refusal of theirs, and the bubble is the newer question's.
TEST(RunActions, ANewerQuestionEndsTheWaitWithoutARefusal) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes, Choice::no};
  auto s = f.services();
  const auto ask = s.await_choice;
  s.await_choice = [&, ask] {
    const Choice c = ask();
    if (c == Choice::no) ++f.generation;  // the newer question's
    return c;
  };
  const auto summary = run_with(f.opens({"a", "b", "c"}), s);
  EXPECT_FALSE(summary.ok());
  EXPECT_EQ(f.ran, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(f.shown.empty()) << f.shown.at(0);
  EXPECT_EQ(refusals_counted(f.conversation), 0);
  const auto log = test::read_file(log::path());
  EXPECT_NE(log.find("action abandonnée : une nouvelle question est arrivée"), std::string::npos);
  EXPECT_EQ(log.find("action refusée par l'utilisateur"), std::string::npos);
}

TEST(RunActions, AClickIsOutlinedBeforeTheQuestionAndHiddenAfter) {
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes};
  auto run = f.run({da::Click{"OK", 640, 360}});
  run.shot = screenshot();
  EXPECT_TRUE(run_with(run, f.services()).ok());
  EXPECT_EQ(f.outlines, (std::vector<std::string>{"824,462,60,36", "hide"}));
}

// A click refused, by the user or by a newer question: its outline is not hidden at
// once, it expires on its own.
TEST(RunActions, ARefusedClickLeavesItsOutlineToExpire) {
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer ? "a newer question" : "the user's no");
    test::DataFolders folders;
    Fakes f;
    f.answers = {Choice::no};
    auto s = f.services();
    s.await_choice = [&f, newer] {
      if (newer) ++f.generation;
      return Choice::no;
    };
    auto run = f.run({da::Click{"OK", 640, 360}});
    run.shot = screenshot();
    EXPECT_FALSE(run_with(run, s).ok());
    EXPECT_TRUE(f.ran.empty());
    EXPECT_EQ(f.outlines, (std::vector<std::string>{"824,462,60,36"}));
  }
}

TEST(RunActions, AnActionIsNotRunWhenItsLineCannotBeWritten) {
  test::DataFolders folders;
  // A folder where the journal file should be: nothing can be appended.
  std::filesystem::create_directories(machine::journal_path());
  Fakes f;
  f.answers = {Choice::yes};
  EXPECT_FALSE(run_with(f.opens({"a"}), f.services()).ok());
  EXPECT_TRUE(f.ran.empty());
}

// What stopped a run reaches the caller as a kind: the user's no, the ghost sent away or a
// newer question, the gate's refusal, the journal that could not be written.
TEST(RunActions, TheErrorSaysWhatStoppedTheRun) {
  struct Row {
    const char* why;
    std::vector<std::string> targets;
    std::deque<Choice> answers;
    int dismiss_after = -1;
    bool newer_question = false;
    bool journal_blocked = false;
    util::ErrorKind kind;
  };
  const Row rows[] = {
      {"the user's no", {"a"}, {Choice::no}, -1, false, false, util::ErrorKind::refused},
      {"sent away", {"a", "b"}, {Choice::yes}, 1, false, false, util::ErrorKind::cancelled},
      {"a newer question", {"a"}, {Choice::no}, -1, true, false, util::ErrorKind::cancelled},
      {"the journal", {"a"}, {Choice::yes}, -1, false, true, util::ErrorKind::failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    test::DataFolders folders;
    if (row.journal_blocked) std::filesystem::create_directories(machine::journal_path());
    Fakes f;
    f.answers = row.answers;
    f.dismiss_after = row.dismiss_after;
    auto s = f.services();
    const auto ask = s.await_choice;
    s.await_choice = [&, ask] {
      if (row.newer_question) ++f.generation;
      return ask();
    };
    const auto summary = run_with(f.opens(row.targets), s);
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.failure().kind, row.kind) << summary.error();
    if (!row.newer_question) {
      EXPECT_EQ(summary.error(), f.shown.back());
    }
  }
  // The gate's refusal keeps the gate's own facts, and the later action still runs.
  test::DataFolders folders;
  Fakes f;
  f.answers = {Choice::yes};
  auto s = f.services();
  s.check = [check = s.check](const agent::DeskAction& a,
                               const machine::ActionContext& c) -> util::Result<machine::PreparedAction> {
    if (std::holds_alternative<da::Command>(a)) return util::fail("règle", util::ErrorKind::refused);
    return check(a, c);
  };
  const auto summary = run_with(f.run({da::Command{"ls"}, da::Open{"b"}}), s);
  EXPECT_TRUE(summary.failed_with(util::ErrorKind::refused)) << summary.error();
  EXPECT_EQ(f.ran, (std::vector<std::string>{"b"}));
}

TEST(RunActions, WithoutWiringNothingRuns) {
  test::DataFolders folders;
  machine::services().reset();
  EXPECT_FALSE(machine::run_actions(Fakes{}.opens({"a"})).ok());
  EXPECT_TRUE(machine::read_journal().empty());
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// The real gate, executor, path rules and journal: a folder made on the user's yes, then
// undone from the tray, with both lines in the journal.
TEST(RunActions, AFolderThroughTheRealGateThenTheTrayUndo) {
  test::DataFolders folders;
  test::ScopedEnv env;
  const auto home = std::filesystem::weakly_canonical(folders.root()) / "home";
  std::filesystem::create_directories(home / "Documents");
  env.set("HOME", util::path_to_utf8(home));
  env.set("USERPROFILE", util::path_to_utf8(home));
  const machine::ActionContext context{"Documents", "explorer", "range mes documents", false};
  const auto rules = machine::system_rules();
  Fakes f;
  f.answers = {Choice::yes};
  auto services = f.services();
  services.check = [](const agent::DeskAction& a, const machine::ActionContext& c) {
    return machine::check_action(a, c);
  };
  services.execute = [&](const agent::DeskAction& a, const std::optional<agent::Shot>&) {
    return machine::execute(a, machine::idle_callbacks(), rules);
  };
  auto run = f.run({da::Folder{"~/Documents/x"}});
  run.context = context;
  ASSERT_TRUE(run_with(run, services).ok()) << f.shown.back();
  EXPECT_TRUE(std::filesystem::is_directory(home / "Documents" / "x"));

  const std::string reply = machine::undo_from_tray(rules);
  EXPECT_EQ(reply.rfind(i18n::pick("C'est annulé : « ", "Undone: \""), 0), 0u) << reply;
  EXPECT_FALSE(std::filesystem::exists(home / "Documents" / "x"));
  // The line written before the change, the line that completes it, the undo's line written
  // before the reversal, and the one that completes it.
  const auto journal = machine::read_journal();
  ASSERT_EQ(journal.size(), 4u) << test::read_file(machine::journal_path());
  EXPECT_EQ(journal[0].result, machine::kStartedResult);
  EXPECT_EQ(journal[0].undo, journal[1].undo);
  EXPECT_EQ(journal[1].result, "ok");
  EXPECT_EQ(journal[1].completes, journal[0].at);
  EXPECT_TRUE(journal[1].undo.has_value());
  EXPECT_EQ(journal[2].action, "annulation");
  EXPECT_EQ(journal[2].result, machine::kStartedResult);
  EXPECT_EQ(journal[2].undoing, journal[1].at);
  EXPECT_EQ(journal[3].action, "annulation");
  EXPECT_EQ(journal[3].done, journal[1].at);
  EXPECT_EQ(journal[3].completes, journal[2].at);
  EXPECT_EQ(machine::undo_from_tray(rules), i18n::pick("Il n'y a rien à annuler.", "There's nothing to undo."));
}

}  // namespace
}  // namespace velorin
