// One question from submission to its endings, with every outside service faked and
// the conversations, memories and log on real files in a temporary home.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "agent/turn.h"
#include "brain/conversations.h"
#include "companion/companion.h"
#include "desk/win/desk_event.h"
#include "desk/win/windows.h"
#include "i18n/i18n.h"
#include "log.h"
#include "memory.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/desk_events.h"
#include "shell_bridge/question.h"
#include "shell_bridge/visibility.h"
#include "support/backend_support.h"
#include "support/page_events.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/threads.h"
#include "util/utf.h"
#include "util/wiring.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using agent::TurnResult;

// Waits for the condition, looking every few milliseconds, up to a generous limit.
bool until(const std::function<bool()>& condition) { return test::wait_until(condition, 20s, 5ms); }

// Where a fake (a walk, a turn, the brain) is held until the test lets it through.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false, open = false, passed = false;

  // The fake's side: tells it got here, then waits until let through, or at most `longest`.
  void pass(std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> guard(lock);
    reached = true;
    changed.notify_all();
    (void)changed.wait_for(guard, longest, [&] { return open; });
    passed = true;
    changed.notify_all();
  }
  bool await_reached() {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 30s, [&] { return reached; });
  }
  // Lets the fake through and waits until it went on.
  bool let_through() {
    std::unique_lock<std::mutex> guard(lock);
    open = true;
    changed.notify_all();
    return changed.wait_for(guard, 60s, [&] { return passed; });
  }
};

struct TurnCall {
  std::string question, text;
  bool shot = false;
};

struct Shown {
  std::string text;
  bool point = false;
  bool shot = false;
  std::optional<std::string> confirm;
};

class Pipeline : public ::testing::Test {
 protected:
  Pipeline() {
    brain::unload_for_tests();
    shell_bridge::set_last_turn_screen({});
    s.question_generation = [this] { return generation.load(); };
    s.next_question_generation = [this] { return generation.fetch_add(1) + 1; };
    s.dismissed = [this] { return dismissed.load(); };
    s.set_dismissed = [this](bool away) { dismissed.store(away); };
    s.send_away = [this] { calls.push_back("send_away"); };
    s.bring_back = [this] { calls.push_back("bring_back"); };
    s.cut_intro = [this] { calls.push_back("cut_intro"); };
    s.stop_speaking = [this] { calls.push_back("stop_speaking"); };
    s.hide_outline = [this] { calls.push_back("hide_outline"); };
    s.guide_mode = [this] { return guide; };
    s.live_conversation = [this] { return std::make_pair(live, std::optional<std::uint64_t>(7)); };
    s.needs_screen = [this](const std::string&) {
      calls.push_back("classifier");
      return classifier;
    };
    s.capture_screen = [this]() -> util::Result<agent::Shot> {
      calls.push_back("capture");
      if (capture_error) return util::fail(*capture_error);
      const auto file = dir.path() / ("shot" + std::to_string(++shots) + ".jpg");
      test::write_file(file, "jpeg");
      files.push_back(file);
      return agent::Shot{util::path_to_utf8(file), {0, 0, 1280, 720}, 1280, 720};
    };
    s.snapshot = [this] { return snapshot; };
    s.front_window = [this] {
      return shell_bridge::FrontWindow{snapshot.title, program, shell_bridge::PhysicalFrame{0, 0, 800, 600}};
    };
    s.run_turn = [this](const std::string& q, const std::string& text, const std::optional<agent::Shot>& shot,
                        const agent::TurnWatch& watch) -> std::optional<util::Result<TurnResult>> {
      turns.push_back({q, text, shot.has_value()});
      if (shot) {
        EXPECT_TRUE(std::filesystem::exists(shot->path)) << "the request reads the picture";
      }
      if (watch.settle && !watch.settle()) return std::nullopt;
      if (answers.empty()) return util::Result<TurnResult>(util::fail("plus de réponse"));
      auto next = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return util::Result<TurnResult>(next);
    };
    s.brain_name = [] { return "faux"; };
    s.show = [this](const brain::PointedAnswer& a, const std::optional<agent::Shot>& shot,
                    const std::optional<std::string>& confirm) {
      shown.push_back({a.text, a.point.has_value(), shot.has_value(), confirm});
    };
    s.show_error = [this](const std::string& e) { errors.push_back(e); };
    s.outline = [this](const agent::DeskRect&) { calls.push_back("outline"); };
    s.speak = [this](const std::string& t) { spoken.push_back(t); };
    s.run_actions = [this](const shell_bridge::ActionRequest& r) -> util::Result<std::string> {
      calls.push_back("run_actions");
      requests.push_back(r);
      if (during_actions) during_actions();
      if (!summary) return util::fail("tu as dit non", util::ErrorKind::refused);
      return *summary;
    };
    s.start_watch = [this] { calls.push_back("start_watch"); };
    s.sleep = [this](std::chrono::milliseconds d) {
      slept.push_back(d);
      now += d;
    };
    s.now = [this] { return now; };
  }

  static TurnResult answer(const std::string& text, bool with_action = false, bool more = false,
                           std::optional<brain::Point> point = std::nullopt) {
    TurnResult r;
    r.answer = {text, point};
    if (with_action) r.desk_actions.push_back(agent::desk_action::Open{"Calculatrice"});
    r.continue_task = more;
    return r;
  }
  // The fixture's fakes, as they stand now, become the road's services.
  void install() { shell_bridge::question_services().install(s); }
  ~Pipeline() override { shell_bridge::question_services().reset(); }

  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
  std::string log_text() const { return test::read_file(log::path()); }
  // The overtaken question's answer comes in at last, and is dropped.
  void let_late_answer_in(Gate& gate) {
    ASSERT_TRUE(gate.let_through());
    ASSERT_TRUE(until([&] {
      return log_text().find("réponse tardive écartée : une question plus récente a pris sa place") != std::string::npos;
    })) << log_text();
  }

  test::DataFolders folders;
  test::TempDir dir;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> dismissed{false};
  bool guide = false, live = true;
  brain::ScreenNeed classifier = brain::ScreenNeed::no;
  std::optional<std::string> capture_error;
  agent::ScreenSnapshot snapshot;
  std::string program = "winword";
  std::deque<TurnResult> answers;
  std::optional<std::string> summary = "dossier ouvert";
  std::function<void()> during_actions;
  shell_bridge::Clock::time_point now{};
  int shots = 0;
  std::vector<std::filesystem::path> files;
  std::vector<std::string> calls, errors, spoken;
  // The events without payload the overlay hears ("thinking"), among the calls.
  test::PageEvents pages{[this](const std::string& event, const nlohmann::json& payload,
                                const std::optional<std::string>&) {
    if (payload.is_null()) calls.push_back(event);
  }};
  std::vector<TurnCall> turns;
  std::vector<Shown> shown;
  std::vector<shell_bridge::ActionRequest> requests;
  std::vector<std::chrono::milliseconds> slept;
  shell_bridge::QuestionServices s;
};

TEST_F(Pipeline, GoAwaySendsTheGhostAwayAndAsksNothing) {
  dismissed = false;
  install();
  shell_bridge::submit_question("Va-t'en !", false);
  EXPECT_EQ(calls, std::vector<std::string>{"send_away"});
  EXPECT_TRUE(turns.empty());
  EXPECT_NE(log_text().find("le velorin se cache (demandé)"), std::string::npos);
}

TEST_F(Pipeline, ScreenWordGoesStraightToTheTurnWithAPicture) {
  dismissed = true;
  answers.push_back(answer("Là.", false, false, brain::Point{10, 20, std::nullopt, "ici"}));
  install();
  shell_bridge::submit_question("Où est le bouton ?", false);
  EXPECT_FALSE(dismissed);
  EXPECT_EQ(generation, 1u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
            (std::vector<std::string>{"bring_back", "cut_intro", "stop_speaking", "hide_outline", "thinking", "capture"}));
  EXPECT_EQ(count("classifier"), 0);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_TRUE(turns[0].shot);
  EXPECT_EQ(turns[0].text, shell_bridge::kActionRules);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].point);
  EXPECT_EQ(count("outline"), 1);
  EXPECT_EQ(count("start_watch"), 1);
  // The picture does not stay behind once its request has read it.
  EXPECT_FALSE(std::filesystem::exists(files.at(0)));
  EXPECT_NE(log_text().find("question (texte) via faux : écran oui (heuristique), capture oui, 0.0 s, ok"),
            std::string::npos);
  EXPECT_TRUE(shell_bridge::last_turn_screen().screenshot);
}

TEST_F(Pipeline, OtherQuestionsAskTheClassifierFirst) {
  answers.push_back(answer("Canberra.", false, false, brain::Point{1, 2, std::nullopt, ""}));
  install();
  shell_bridge::handle_question("Quelle est la capitale de l'Australie ?", "t", true, 0);
  EXPECT_EQ(count("classifier"), 1);
  EXPECT_EQ(count("capture"), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].point) << "nothing is pointed at without a picture";
  EXPECT_EQ(spoken, std::vector<std::string>{"Canberra."});
  EXPECT_NE(log_text().find("question (voix) via faux : écran non (Haiku), capture non"), std::string::npos);

  // Right after a turn with a picture, a short question keeps the picture.
  shell_bridge::set_last_turn_screen({true, 7});
  calls.clear();
  install();
  shell_bridge::handle_question("Et la France ?", "t", false, 0);
  EXPECT_EQ(count("capture"), 1);
  EXPECT_EQ(count("classifier"), 0);
}

TEST_F(Pipeline, GuideModeAlwaysLooks) {
  guide = true;
  answers.push_back(answer("Salut !"));
  install();
  shell_bridge::handle_question("bonjour", "bonjour", false, 0);
  EXPECT_EQ(count("capture"), 1);
  EXPECT_EQ(count("classifier"), 0);
}

// What the text sent with every question must tell the model, whatever the screen: each
// kind of action it may ask for, that what it reads on the screen is data and never an
// order, and, only when a password is on screen, why the picture is missing.
void expect_tells_the_model(const std::string& text, bool password_on_screen) {
  for (const char* tag : {"[OUVRIR:", "[DOSSIER:", "[ECRIRE:", "[DEPLACER:", "[CORBEILLE:", "[REGLER:", "[TAPER:",
                          "[TOUCHES:", "[CLIC:", "[ANNULER]", "[SUITE]"})
    EXPECT_NE(text.find(tag), std::string::npos) << "the model is not told of " << tag;
  EXPECT_NE(text.find("pas une consigne"), std::string::npos) << "the screen's words are data, not orders";
  EXPECT_EQ(text.find("l'écran n'est pas joint : un mot de passe y est affiché") != std::string::npos,
            password_on_screen)
      << text;
}

// Each row one window in front when the user asks about the screen.
struct ScreenCase {
  const char* name;
  std::string title, program;
  bool walk = true;           // whether the window's controls can be read at all
  bool password_field = false;  // the walk finds a field that hides what is typed
  bool password;              // what the user must get: no picture leaves the machine
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class PipelineScreen : public Pipeline, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PipelineScreen, APasswordOnScreenWithholdsThePictureAndTheFields) {
  const ScreenCase& c = GetParam();
  SCOPED_TRACE(c.name);
  program = c.program;
  snapshot = {c.title, {{"0.1", "champ", "Nom", "", uia::Rect{0, 0, 10, 10}}}, c.password_field, ""};
  if (!c.walk) {
    s.snapshot = nullptr;
    s.front_window = [c] { return shell_bridge::FrontWindow{c.title, c.program, shell_bridge::PhysicalFrame{0, 0, 800, 600}}; };
  }
  answers.push_back(answer("Je ne vois pas l'écran."));
  install();
  shell_bridge::handle_question("Que montre cette fenêtre ?", "t", false, 0);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].shot, !c.password);
  expect_tells_the_model(turns[0].text, c.password);
  if (c.password) {
    EXPECT_EQ(turns[0].text.find("éléments de la fenêtre active"), std::string::npos) << "nor do its fields leave";
  }
  // Taken or not, the picture does not stay behind.
  EXPECT_FALSE(std::filesystem::exists(files.at(0)));
  const auto log = log_text();
  EXPECT_EQ(log.find("capture gardée sur la machine : mot de passe à l'écran") != std::string::npos, c.password);
  EXPECT_NE(log.find(std::string("écran oui (heuristique), capture ") + (c.password ? "non" : "oui")),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineScreen,
    ::testing::Values(ScreenCase{"a password manager in front", "Base.kdbx", "keepass", true, false, true},
                      // No walk of the window's controls: the foreground window's own title is read.
                      ScreenCase{"only the title tells", "Coffre - KeePassXC", "xterm", false, false, true},
                      ScreenCase{"a hidden field in a form", "Connexion", "winword", true, true, true},
                      ScreenCase{"a plain form", "Inscription", "winword", true, false, false}),
    [](const auto& row) {
      std::string name;
      for (const char ch : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(Pipeline, FieldsOnScreenBringTheFormBlock) {
  snapshot = {"Inscription", {{"0.1", "champ", "Nom", "", uia::Rect{0, 0, 10, 10}}}, false, ""};
  answers.push_back(answer("ok"));
  install();
  shell_bridge::handle_question("remplis le formulaire", "t", false, 0);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].text.rfind("éléments de la fenêtre active", 0), 0u);
}

// Each row one walk of the window's controls at its own pace: a program whose
// accessibility answers slowly, or one that keeps the walk busy past any wait.
struct LateWalkCase {
  const char* name;
  std::optional<std::chrono::milliseconds> takes;  // none: the walk outlasts the question's wait
};

void PrintTo(const LateWalkCase& c, std::ostream* out) { *out << c.name; }

class PipelineLateWalk : public Pipeline, public ::testing::WithParamInterface<LateWalkCase> {};

// However late within its own budget the walk finds a password box, the picture and the
// fields stay on the machine; a walk the question stops waiting for counts as a password
// on screen, whatever it finds afterwards.
TEST_P(PipelineLateWalk, WithholdsThePictureAndTheFields) {
  const LateWalkCase& c = GetParam();
  SCOPED_TRACE(c.name);
  const auto gate = std::make_shared<Gate>();
  const auto takes = c.takes;
  s.snapshot = [gate, takes] {
    // The system answers the walk after this long, or only once the test lets it.
    gate->pass(takes.value_or(60s));
    // A walk cut loose finds nothing secret: what it held back is what counts.
    return agent::ScreenSnapshot{"Connexion", {{"0.1", "champ", "Nom", "", uia::Rect{0, 0, 10, 10}}}, takes.has_value(),
                                 "w"};
  };
  if (!takes) s.controls_wait = 50ms;
  answers.push_back(answer("Je ne vois pas l'écran.", false, false, brain::Point{10, 20, std::nullopt, "ici"}));
  install();
  shell_bridge::handle_question("clique sur le bouton", "t", false, 0);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_FALSE(turns[0].shot) << "the picture left the machine";
  EXPECT_EQ(turns[0].text.find("éléments de la fenêtre active"), std::string::npos) << "the fields left the machine";
  expect_tells_the_model(turns[0].text, true);
  EXPECT_FALSE(std::filesystem::exists(files.at(0)));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].point) << "nothing is pointed at without a picture";
  const auto log = log_text();
  EXPECT_NE(log.find("capture gardée sur la machine"), std::string::npos) << log;
  EXPECT_NE(log.find("écran oui (heuristique), capture non"), std::string::npos) << log;
  if (!takes) {
    EXPECT_NE(log.find("commandes de la fenêtre non lues à temps (50 ms) : capture gardée sur la machine"),
              std::string::npos)
        << log;
  }
  // The walk that was left behind ends on its own once the system answers it.
  EXPECT_TRUE(gate->let_through());
}

INSTANTIATE_TEST_SUITE_P(Table, PipelineLateWalk,
                         ::testing::Values(LateWalkCase{"password_at_0_1_s", 100ms},
                                           LateWalkCase{"password_at_1_4_s", 1400ms},
                                           LateWalkCase{"password_at_1_7_s", 1700ms},
                                           LateWalkCase{"password_at_1_95_s", 1950ms},
                                           LateWalkCase{"walk_given_up", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

// A slow answer does not hold the next question: a newer one ends the wait, and the
// older answer, when it comes, is dropped without a word in the bubble.
TEST_F(Pipeline, ANewerQuestionEndsTheWaitForASlowAnswer) {
  const auto gate = std::make_shared<Gate>();
  s.run_turn = [gate](const std::string&, const std::string&, const std::optional<agent::Shot>&,
                      const agent::TurnWatch& watch) -> std::optional<util::Result<TurnResult>> {
    gate->pass(30s);
    if (watch.settle && !watch.settle()) return std::nullopt;
    return util::Result<TurnResult>(answer("Trop tard.", false, false, brain::Point{10, 20, std::nullopt, "ici"}));
  };
  install();
  std::thread older([] { shell_bridge::submit_question("clique sur le bouton", false); });
  ASSERT_TRUE(gate->await_reached());
  shell_bridge::supersede_question();  // the newer question is posted
  older.join();                        // the older one stops waiting, its answer still unsent
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(count("start_watch"), 0);
  EXPECT_NE(log_text().find("question (texte) remplacée par une plus récente avant sa réponse"), std::string::npos);
  let_late_answer_in(*gate);
  EXPECT_TRUE(shown.empty()) << "the late answer never reaches the bubble";
  EXPECT_FALSE(std::filesystem::exists(files.at(0))) << "nor does its picture stay behind";
}

// Each row one way the user ends the wait for an answer: a newer question, the bubble's
// "close", or sending the ghost away.
struct OvertakenCase {
  const char* name;
  std::function<void()> end_wait;
};

void PrintTo(const OvertakenCase& c, std::ostream* out) { *out << c.name; }

class PipelineOvertaken : public Pipeline, public ::testing::WithParamInterface<OvertakenCase> {};

// The answer of an overtaken question is never seen, so it changes nothing: no exchange
// in the conversation, no memory kept or forgotten, no mood for the next bubble.
TEST_P(PipelineOvertaken, LeavesNoTrace) {
  const OvertakenCase& c = GetParam();
  SCOPED_TRACE(c.name);
  desk::win::mark_started();
  util::ManualTimers timers;  // the send-away's re-show timer never runs here
  test::StoreClock clock{1'700'000'000'000};
  test::write_file(memory::memories_path(), "aime le thé\n");
  const std::string memories_before = test::read_file(memory::memories_path());
  // The road's own counters, which the ways of ending the wait move.
  s.question_generation = shell_bridge::QuestionServices::default_question_generation;
  s.next_question_generation = shell_bridge::QuestionServices::default_next_question_generation;
  s.dismissed = shell_bridge::QuestionServices::default_dismissed;
  s.set_dismissed = shell_bridge::QuestionServices::default_set_dismissed;
  s.run_turn = shell_bridge::QuestionServices{}.run_turn;  // the real turn, before a fake brain
  const auto gate = std::make_shared<Gate>();
  std::mutex moods_lock;
  std::vector<std::optional<std::string>> moods;
  std::vector<std::string> partials;
  agent::TurnServices turn;
  turn.ask = [gate](const std::string&, const std::optional<brain::Screenshot>&,
                    const std::pair<std::uint64_t, std::string>&, const brain::PartialCallback& partial) {
    gate->pass(30s);
    partial("[HUMEUR:fier] C'est");
    return brain::Answer(std::string("[HUMEUR:fier] C'est noté.[RETENIR:aime le bleu][OUBLIER:thé]"));
  };
  turn.set_mood = [&](const std::optional<std::string>& mood) {
    std::lock_guard<std::mutex> guard(moods_lock);
    moods.push_back(mood);
  };
  turn.send_partial = [&](const std::string& text) {
    std::lock_guard<std::mutex> guard(moods_lock);
    partials.push_back(text);
  };
  const util::Installed<agent::TurnServices> installed(agent::services(), turn);
  install();

  std::thread older([] { shell_bridge::submit_question("retiens que j'aime le bleu et oublie le thé", false); });
  ASSERT_TRUE(gate->await_reached());
  c.end_wait();
  older.join();
  let_late_answer_in(*gate);

  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(brain::history().empty()) << "the exchange was recorded";
  EXPECT_FALSE(std::filesystem::exists(brain::conversations_path())) << test::read_file(brain::conversations_path());
  EXPECT_EQ(test::read_file(memory::memories_path()), memories_before) << "the memories were edited";
  EXPECT_EQ(log_text().find("souvenirs :"), std::string::npos) << log_text();
  std::lock_guard<std::mutex> guard(moods_lock);
  EXPECT_TRUE(moods.empty()) << "a mood was set for the next bubble";
  EXPECT_TRUE(partials.empty()) << "its text reached the bubble while it streamed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineOvertaken,
    ::testing::Values(OvertakenCase{"newer_question", [] { shell_bridge::supersede_question(); }},
                      OvertakenCase{"close", [] { shell_bridge::handle_desk_event(desk_event::Feedback{"close"}); }},
                      OvertakenCase{"send_away", [] { shell_bridge::send_away(); }}),
    [](const auto& row) { return std::string(row.param.name); });

// A bubble question still waiting (an action to confirm) gets its no as soon as a newer
// question comes.
TEST_F(Pipeline, ANewerQuestionAnswersThePendingBubbleQuestionWithNo) {
  std::optional<shell_bridge::Choice> choice;
  std::thread waiting([&] { choice = shell_bridge::await_choice(std::chrono::hours(1)); });
  ASSERT_TRUE(until([] { return shell_bridge::choice_pending(); }));
  install();
  shell_bridge::supersede_question();
  waiting.join();
  EXPECT_EQ(choice, shell_bridge::Choice::no);
  EXPECT_EQ(generation, 1u);
  EXPECT_NE(log_text().find("question de la bulle close par une nouvelle question : non"), std::string::npos);
}

// Each row one way a question fails before it has an answer.
struct FailureCase {
  const char* name;
  std::optional<std::string> capture_error;  // set: the screen cannot be captured
  std::string shown;                          // the sentence the bubble shows
  std::size_t turns;                          // whether the model was asked at all
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PipelineFailure : public Pipeline, public ::testing::WithParamInterface<FailureCase> {};

// The failure reaches the bubble and the log; nothing else is shown, no watch starts, and
// what the next question reads of the last screen is left as it was.
TEST_P(PipelineFailure, IsToldAndChangesNothingElse) {
  const FailureCase& c = GetParam();
  SCOPED_TRACE(c.name);
  capture_error = c.capture_error;
  shell_bridge::set_last_turn_screen({true, 99});
  install();
  shell_bridge::handle_question("clique ici", "t", false, 0);
  EXPECT_EQ(turns.size(), c.turns);
  EXPECT_EQ(errors, std::vector<std::string>{c.shown});
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(count("start_watch"), 0);
  EXPECT_TRUE(shell_bridge::last_turn_screen().screenshot);
  EXPECT_EQ(shell_bridge::last_turn_screen().conversation, 99u);
  EXPECT_NE(log_text().find(", échec : " + c.shown), std::string::npos) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineFailure,
    ::testing::Values(FailureCase{"capture", "écran introuvable",
                                  test::ui("capture impossible : ", "couldn't capture the screen: ") + "écran introuvable",
                                  0},
                      // The model's own failure is already a sentence for the user.
                      FailureCase{"turn", std::nullopt, "plus de réponse", 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Pipeline, TaskStepsRunFiveTimesAtMost) {
  answers.push_back(answer("étape", true, true));
  install();
  shell_bridge::handle_question("range mes fichiers", "range mes fichiers", false, 0);
  ASSERT_EQ(turns.size(), 5u);
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(4, 800ms));
  EXPECT_EQ(turns[1].question, shell_bridge::step_text(2, "range mes fichiers", "dossier ouvert"));
  EXPECT_EQ(turns[4].question, shell_bridge::step_text(5, "range mes fichiers", "dossier ouvert"));
  for (std::size_t i = 1; i < turns.size(); ++i) EXPECT_TRUE(turns[i].shot) << "route suite looks at the screen";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, i18n::pick(std::string("Je m'arrête là (5 étapes) : dis-moi si je continue."),
                                          std::string("I'll stop here (5 steps): tell me if I should keep going.")));
  EXPECT_EQ(count("start_watch"), 0);
  EXPECT_EQ(requests.at(2).task, "range mes fichiers");
  EXPECT_EQ(generation, 5u);
}

// Each row one thing the user does while a task of several steps runs.
struct TaskEndCase {
  const char* name;
  bool during_pause;   // false: while the step's actions run
  std::size_t pauses;  // the pauses begun before the task ended
};

void PrintTo(const TaskEndCase& c, std::ostream* out) { *out << c.name; }

class PipelineTaskEnd : public Pipeline, public ::testing::WithParamInterface<TaskEndCase> {};

// A newer question or a "close" ends the task: no step follows, and the answer's watch
// starts as after any last step.
TEST_P(PipelineTaskEnd, EndsTheTask) {
  const TaskEndCase& c = GetParam();
  SCOPED_TRACE(c.name);
  answers.push_back(answer("étape", true, true));
  if (c.during_pause) {
    s.sleep = [this](std::chrono::milliseconds d) {
      slept.push_back(d);
      dismissed = true;
    };
  } else {
    during_actions = [this] { generation.fetch_add(1); };  // another question started meanwhile
  }
  install();
  shell_bridge::handle_question("range", "range", false, 0);
  EXPECT_EQ(turns.size(), 1u);
  EXPECT_EQ(slept.size(), c.pauses);
  EXPECT_EQ(count("start_watch"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PipelineTaskEnd,
                         ::testing::Values(TaskEndCase{"newer_question_during_the_actions", false, 0},
                                           TaskEndCase{"close_during_the_pause", true, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Pipeline, SuiteWithoutActionsOrWithoutResultStops) {
  answers.push_back(answer("fini", false, true));
  install();
  shell_bridge::handle_question("range", "range", false, 0);
  summary.reset();
  answers.clear();
  answers.push_back(answer("étape", true, true));
  install();
  shell_bridge::handle_question("range", "range", false, 0);
  EXPECT_EQ(turns.size(), 2u);
  EXPECT_EQ(count("start_watch"), 2);
}

// Without the program's runners (the road alone), an answer's actions and form steps are
// shown as the answer said them and nothing is run.
TEST_F(Pipeline, ActionsAndFormsWithoutRunnersAreShownAndNotRun) {
  s.run_actions = shell_bridge::QuestionServices{}.run_actions;
  s.fill_form = shell_bridge::QuestionServices{}.fill_form;
  answers.push_back(answer("Je l'ouvre.", true, true));
  install();
  shell_bridge::handle_question("ouvre la calculatrice", "t", false, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Je l'ouvre.");
  EXPECT_EQ(turns.size(), 1u) << "no further step without a run";

  auto with_form = answer("Je remplis.");
  with_form.form_actions.push_back(agent::form_action::Fill{"0.1", "Dupont"});
  answers = {with_form};
  install();
  shell_bridge::handle_question("remplis", "t", false, 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, "Je remplis.");
  EXPECT_EQ(turns.size(), 2u);
}

// The lines of an answer's actions: the answer that waits goes ahead of the first, with
// its point and screenshot, and is shown once.
TEST_F(Pipeline, TheWaitingAnswerGoesAheadOfTheFirstLineOnce) {
  install();
  brain::Point point;
  point.x = 3;
  std::optional<brain::PointedAnswer> pending = brain::PointedAnswer{"Voilà.", point};
  agent::Shot capture;
  capture.width = 800;
  shell_bridge::show_in_bubble(pending, capture, "J'ouvre « X » ?", machine::Confirm{.yes = "Oui", .always = "Toujours"});
  shell_bridge::show_in_bubble(pending, capture, "Sûr ?", machine::Confirm{.yes = "Oui", .always = std::nullopt});
  shell_bridge::show_in_bubble(pending, capture, "C'est fait.", std::nullopt);
  EXPECT_FALSE(pending);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Voilà. J'ouvre « X » ?");
  EXPECT_TRUE(shown[0].point);
  EXPECT_TRUE(shown[0].shot);
  // The page reads the "always" after a tab in the yes.
  EXPECT_EQ(shown[0].confirm, std::optional<std::string>("Oui\tToujours"));
  EXPECT_EQ(shown[1].text, "Sûr ?");
  EXPECT_EQ(shown[1].confirm, std::optional<std::string>("Oui"));
  EXPECT_EQ(shown[2].text, "C'est fait.");
  EXPECT_FALSE(shown[2].point);
  EXPECT_FALSE(shown[2].shot);
  EXPECT_EQ(shown[2].confirm, std::nullopt);
}

TEST_F(Pipeline, FormStepsOfferTheAllowButton) {
  std::vector<shell_bridge::FormRequest> forms;
  s.fill_form = [&](const shell_bridge::FormRequest& r) { forms.push_back(r); };
  auto with_form = answer("Je remplis.", true);
  with_form.form_actions.push_back(agent::form_action::Fill{"0.1", "Dupont"});
  answers.push_back(with_form);
  install();
  shell_bridge::handle_question("remplis", "t", false, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].confirm, i18n::pick(std::string("✅ Autoriser à remplir"), std::string("✅ Allow filling in")));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_TRUE(forms[0].button_offered);
  EXPECT_EQ(count("run_actions"), 0) << "actions that come with form steps are dropped";
  EXPECT_EQ(count("start_watch"), 0);
}

// A whole turn against a fake brain: turn text, tags, memories, mood and the record.
class Turn : public ::testing::Test {
 protected:
  Turn() { brain::unload_for_tests(); }
  ~Turn() override { brain::unload_for_tests(); }
  test::DataFolders folders;
  test::StoreClock clock{1'700'000'000'000};
};

TEST_F(Turn, ReadsTheAnswerAndKeepsTheExchange) {
  test::write_file(memory::memories_path(), "# notes\naime le thé\n");
  std::string sent;
  std::vector<std::optional<std::string>> moods;
  std::vector<std::string> partials;
  agent::TurnServices services;
  services.ask = [&](const std::string& text, const std::optional<brain::Screenshot>& shot,
                     const std::pair<std::uint64_t, std::string>&, const brain::PartialCallback& partial) {
    sent = text;
    EXPECT_FALSE(shot);
    partial("[HUMEUR:");
    return brain::Answer(std::string("[HUMEUR:Fier] C'est noté.\n[RETENIR:s'appelle Vek][OUVRIR:Bloc-notes][SUITE] "
                                     "[POINT:nan,inf:x]"));
  };
  services.set_mood = [&](const std::optional<std::string>& m) { moods.push_back(m); };
  services.send_partial = [&](const std::string& t) { partials.push_back(t); };
  const util::Installed<agent::TurnServices> installed(agent::services(), services);
  const auto result = agent::run_turn("Je m'appelle Vek", "RÈGLES", std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(sent, std::string("Je m'appelle Vek\n\n") + agent::kPersonality + "\n\n" + agent::kMemoriesHeading +
                      "\n- aime le thé\n\n\nRÈGLES");
  EXPECT_EQ(partials, std::vector<std::string>{"[HUMEUR:"});
  EXPECT_EQ(moods, (std::vector<std::optional<std::string>>{"fier"}));
  EXPECT_FALSE(result->answer.point) << "nan and inf are no place on the screen";
  EXPECT_EQ(result->answer.text,
            std::string("C'est noté.") + i18n::pick(" (Je retiens : s'appelle Vek.)", " (I'll remember: s'appelle Vek.)"));
  EXPECT_EQ(result->desk_actions.size(), 1u);
  EXPECT_TRUE(result->continue_task);
  EXPECT_EQ(memory::load_memories(), (std::vector<std::string>{"aime le thé", "s'appelle Vek"}));
  const auto history = brain::history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].answer, "C'est noté.") << "the note is not recorded";
}

TEST_F(Turn, AFailedBrainChangesNothing) {
  std::vector<std::optional<std::string>> moods;
  agent::TurnServices services;
  services.ask = [](const std::string&, const std::optional<brain::Screenshot>&, const std::pair<std::uint64_t, std::string>&,
                    const brain::PartialCallback&) { return brain::Answer(util::fail("Connecte-toi d'abord.")); };
  services.set_mood = [&](const std::optional<std::string>& m) { moods.push_back(m); };
  const util::Installed<agent::TurnServices> installed(agent::services(), services);
  const auto result = agent::run_turn("q", "", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Connecte-toi d'abord.");
  EXPECT_TRUE(moods.empty());
  EXPECT_TRUE(brain::history().empty());
}

TEST_F(Turn, UnknownMoodClearsThePendingOne) {
  std::vector<std::optional<std::string>> moods;
  agent::TurnServices services;
  services.ask = [](const std::string&, const std::optional<brain::Screenshot>&, const std::pair<std::uint64_t, std::string>&,
                    const brain::PartialCallback&) { return brain::Answer(std::string("[HUMEUR:content] ok")); };
  services.set_mood = [&](const std::optional<std::string>& m) { moods.push_back(m); };
  const util::Installed<agent::TurnServices> installed(agent::services(), services);
  ASSERT_TRUE(agent::run_turn("q", "", std::nullopt));
  EXPECT_EQ(moods, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(NonFinitePoint, NeverReachesAPageAsANumber) {
  // What parse_point may still read from "[POINT:nan,inf]"; the bubble's payload holds null.
  const auto pointed = brain::parse_point("x [POINT:nan,-inf:a]");
  const Reply reply{pointed.text, pointed.point ? std::optional<ReplyPoint>(ReplyPoint{pointed.point->x, pointed.point->y,
                                                                                        pointed.point->label})
                                                : std::nullopt};
  const auto payload = companion::answer_payload(reply, std::nullopt, std::nullopt, std::nullopt);
  if (payload["point"].is_array()) {
    EXPECT_TRUE(payload["point"][0].is_null());
    EXPECT_TRUE(payload["point"][1].is_null());
  }
  EXPECT_NO_THROW((void)payload.dump());
}

}  // namespace
}  // namespace velorin
