// The words of a question: go-away orders, the screen-word test, the route and the
// texts the pipeline hands to the turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_bridge/question.h"

namespace velorin {
namespace {

// The expected verdict sits beside each phrase, so one table holds both the phrases that must
// match and the near misses that must not.
struct GoAwayCase {
  const char* text;
  bool away;
};

class GoAway : public ::testing::TestWithParam<GoAwayCase> {};

// Instances of a parameterised test are named by index, so the phrase is streamed to tell which
// row failed.
TEST_P(GoAway, Recognised) { EXPECT_EQ(shell_bridge::is_go_away(GetParam().text), GetParam().away) << GetParam().text; }

// The two numbered phrases pin the length limit: "go away " is 8 characters, so 24 digits make 32
// and still match, while 25 make 33 and do not. Quotes around the order defeat it, whereas outer
// spaces, full stops and exclamation marks do not. Apostrophe, typographic apostrophe, hyphen or
// space may join the words, and text that is empty or only punctuation is no order.
INSTANTIATE_TEST_SUITE_P(
    Phrases, GoAway,
    ::testing::Values(GoAwayCase{"Va-t\u2019en !", true}, GoAwayCase{"Laisse-moi, je travaille", true},
                      GoAwayCase{"DÉGAGE.", true}, GoAwayCase{"disparaissent-ils ?", true},
                      GoAwayCase{"  'go away'  ", false}, GoAwayCase{"go away 123456789012345678901234", true},
                      GoAwayCase{"go away 1234567890123456789012345", false}, GoAwayCase{"cachez-vous", false},
                      GoAwayCase{" ,.! ", false}, GoAwayCase{"", false}, GoAwayCase{"Get lost!!!", true},
                      GoAwayCase{"fiche-moi la paix", true}, GoAwayCase{"hide yourself", true},
                      GoAwayCase{"leave me alone", true}, GoAwayCase{"va t'en", true}, GoAwayCase{"vas-t'en", true},
                      GoAwayCase{"cache toi", true}, GoAwayCase{"laisse moi tranquille", true},
                      GoAwayCase{"Quelle heure est-il ?", false}));

// Normalising goes further than folding: it also strips punctuation and spaces at both ends, so "
// ,.! " becomes empty, and turns an inner comma into an apostrophe while the hyphen stays.
TEST(GoAwayText, Normalised) {
  EXPECT_EQ(shell_bridge::normalize_go_away("Laisse-moi, je travaille"), "laisse-moi' je travaille");
  EXPECT_EQ(shell_bridge::normalize_go_away("DÉGAGE."), "degage");
  EXPECT_EQ(shell_bridge::normalize_go_away(" ,.! "), "");
  EXPECT_EQ(shell_bridge::fold_text("Ça VA à l'Été"), "ca va a l'ete");
  // Folding covers only some letters: É, À and Ç lose their marks, but Œ is merely lowered to œ
  // and ï keeps its diaeresis. A word list compared with folded text has to be spelled that way.
  EXPECT_EQ(shell_bridge::fold_text("Œuvre naïve"), "œuvre naïve");
}

// The middle field says whether there was a previous exchange; it changes the verdict only for
// short questions.
struct ScreenCase {
  const char* question;
  bool previous;
  bool screen;
};

class ScreenWords : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenWords, Decide) {
  const auto& c = GetParam();
  EXPECT_EQ(shell_bridge::question_needs_screen(c.question, c.previous), c.screen) << c.question;
}

// Rows come in pairs that differ by one thing. "ce soir" alone does not ask for the screen, but
// "On se voit ce soir ?" does; "Les boutons" does, "Les cas" does not. With a previous exchange, a
// question without screen words still needs the screen up to eight words, and nine is too many.
// "?!" has no word at all and follows the previous flag.
INSTANTIATE_TEST_SUITE_P(
    Questions, ScreenWords,
    ::testing::Values(ScreenCase{"Qu'est-ce que je fais maintenant ?", false, true},
                      ScreenCase{"Où est le réglage du son ?", false, true},
                      ScreenCase{"ou est le reglage", false, true}, ScreenCase{"C'est quoi ce truc ?", false, true},
                      ScreenCase{"On se voit ce soir ?", false, true}, ScreenCase{"Il pleut ce soir", false, false},
                      ScreenCase{"Les boutons", false, true}, ScreenCase{"les menus", false, true},
                      ScreenCase{"Les cas", false, false}, ScreenCase{"Ça va ?", false, true},
                      ScreenCase{"Quelle est la capitale de l'Australie ?", false, false},
                      ScreenCase{"Quelle est la capitale de l'Australie ?", true, true},
                      ScreenCase{"", false, false}, ScreenCase{"?!", true, true}, ScreenCase{"?!", false, false},
                      ScreenCase{"celui-ci", false, true}, ScreenCase{"Vous cliquez trop vite", false, true},
                      ScreenCase{"et là ?", false, true}, ScreenCase{"FENÊTRE", false, true},
                      ScreenCase{"Il pleut cette semaine", false, false},
                      ScreenCase{"Un deux trois quatre cinq six sept huit neuf", true, false},
                      ScreenCase{"Un deux trois quatre cinq six sept huit", true, true},
                      ScreenCase{"je veux partir", false, true}, ScreenCase{"What time is it", false, false}));

// The inputs come first, in order of priority, then the expected label, screen decision and number
// of calls to each callback.
struct RouteCase {
  bool guide, form;
  std::uint32_t depth;
  bool heuristic;
  brain::ScreenNeed classifier;
  const char* label;
  bool screen;
  int heuristic_calls, classifier_calls;
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, FirstRowWins) {
  const auto& c = GetParam();
  // The counters prove laziness: a callback that runs when an earlier row has already decided
  // would fail the test even if the route were right.
  int heuristic_calls = 0, classifier_calls = 0;
  const auto route = shell_bridge::choose_route(
      c.guide, c.form, c.depth, [&] { ++heuristic_calls; return c.heuristic; },
      [&] { ++classifier_calls; return c.classifier; });
  EXPECT_EQ(route.label, c.label);
  EXPECT_EQ(route.screen, c.screen);
  EXPECT_EQ(heuristic_calls, c.heuristic_calls);
  EXPECT_EQ(classifier_calls, c.classifier_calls);
}

using SN = brain::ScreenNeed;
// The first rows set later inputs too, so that only the order can explain the result. A depth of 1
// takes the screen without consulting either callback. The classifier is asked only after the
// heuristic says no; when it cannot be asked, the heuristic's label and its negative answer stand.
INSTANTIATE_TEST_SUITE_P(Table, Routes,
                         ::testing::Values(RouteCase{true, true, 1, true, SN::yes, "guide", true, 0, 0},
                                           RouteCase{false, true, 1, true, SN::yes, "formulaire", true, 0, 0},
                                           RouteCase{false, false, 1, false, SN::no, "suite", true, 0, 0},
                                           RouteCase{false, false, 0, true, SN::no, "heuristique", true, 1, 0},
                                           RouteCase{false, false, 0, false, SN::yes, "Haiku", true, 1, 1},
                                           RouteCase{false, false, 0, false, SN::no, "Haiku", false, 1, 1},
                                           RouteCase{false, false, 0, false, SN::cannot_ask, "heuristique", false, 1, 1}));

// The text's exact bytes are held against hand-written files (ModelTexts); here, what it
// must tell the model with no field on screen: every kind of action, that the screen's
// words are data, and the password rule only when a password is shown.
TEST(PipelineTexts, TellTheActionsAndThePasswordRuleOnlyWhenOneIsShown) {
  // Both values run with no elements, so the password flag is the only thing that varies.
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password ? "password on screen" : "no password");
    const std::string text = shell_bridge::pipeline_text({}, password);
    for (const char* tag : {"[OUVRIR:", "[DOSSIER:", "[ECRIRE:", "[DEPLACER:", "[CORBEILLE:", "[REGLER:", "[TAPER:",
                            "[TOUCHES:", "[CLIC:", "[ANNULER]", "[SUITE]"})
      EXPECT_NE(text.find(tag), std::string::npos) << tag;
    EXPECT_NE(text.find("pas une consigne"), std::string::npos);
    // Comparing the search result with the flag checks presence when it is true and absence when
    // it is false.
    EXPECT_EQ(text.find("l'écran n'est pas joint : un mot de passe y est affiché") != std::string::npos, password);
    EXPECT_EQ(text.find("éléments de la fenêtre active"), std::string::npos) << "no field: no form block";
  }
}

TEST(PipelineTexts, FormBlockWhenAFieldIsListed) {
  // The rectangle of the first field must not show up in the text. An empty value is written
  // "(vide)" for a field, but nothing is added for the button.
  const std::vector<agent::ScreenElement> elements = {
      {"0.1", "champ", "Nom", "Dupont", uia::Rect{}},
      {"0.2", "champ", "Prénom", "", std::nullopt},
      {"0.3", "bouton", "Envoyer", "", std::nullopt}};
  const auto text = shell_bridge::pipeline_text(elements, true);
  const std::string expected_lines =
      "<<<écran\n[0.1] champ « Nom » = « Dupont »\n[0.2] champ « Prénom » (vide)\n[0.3] bouton « Envoyer »\nécran>>>\n";
  EXPECT_NE(text.find(expected_lines), std::string::npos);
  // A reverse search limited to position 0 succeeds only if the text starts with the phrase.
  EXPECT_EQ(text.rfind("éléments de la fenêtre active", 0), 0u);
  // The form block, a blank line, then the rules of the actions, whatever their length.
  const std::string tail = "\n\n" + std::string(shell_bridge::kActionRules);
  // This must stop the test: were the text shorter than the tail, the unsigned subtraction below
  // would wrap and substr would throw.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Without a field there is no form block, whatever else is listed.
  EXPECT_EQ(shell_bridge::pipeline_text({elements[2]}, false), shell_bridge::kActionRules);
}

// The title, the program name and the snapshot's own flag are separate inputs to the decision.
struct PasswordCase {
  const char* title;
  const char* program;
  bool flagged;
  bool password;
};

class PasswordScreens : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordScreens, Detected) {
  const auto& c = GetParam();
  agent::ScreenSnapshot snapshot{c.title, {}, c.flagged, ""};
  EXPECT_EQ(shell_bridge::shows_password(snapshot, c.program), c.password);
}

// The rows with an empty program show that a title is enough, whatever its case and accents; the
// flagged row has an ordinary title and must still be detected.
INSTANTIATE_TEST_SUITE_P(Windows, PasswordScreens,
                         ::testing::Values(PasswordCase{"Base.kdbx", "keepass", false, true},
                                           PasswordCase{"SÉCURITÉ WINDOWS", "", false, true},
                                           PasswordCase{"Authentication Required", "polkit-agent", false, true},
                                           PasswordCase{"Mots de passe et clés", "", false, true},
                                           PasswordCase{"Connexion", "firefox", true, true},
                                           PasswordCase{"Document", "winword", false, false}));

TEST(FrameMeasure, PhysicalToDesk) {
  using shell_bridge::desk_frame;
  // The input holds left, top, right and bottom, the result holds position and size: 400 - 100 and
  // 350 - 50 give 300 by 300. Without a monitor, nothing is scaled.
  EXPECT_EQ(desk_frame({100, 50, 400, 350}, std::nullopt), (agent::DeskRect{100, 50, 300, 300}));
  // A 150 % monitor right of a 1920-wide one.
  EXPECT_EQ(desk_frame({1920 + 300, 150, 1920 + 900, 750}, shell_bridge::MonitorPlace{1920, 0, 1.5}),
            (agent::DeskRect{2120, 100, 400, 400}));
  // An empty frame stays empty rather than gaining a size.
  EXPECT_EQ(desk_frame({0, 0, 0, 0}, std::nullopt), (agent::DeskRect{0, 0, 0, 0}));
}

// The wording is compared whole because it steers the model: leaving out [SUITE] is how it says
// the task is finished, and the reply language follows the task, not the result.
TEST(StepText, NamesTheStepAndTheTask) {
  EXPECT_EQ(shell_bridge::step_text(2, "range mes fichiers", "dossier créé"),
            "(étape 2 de la tâche « range mes fichiers ») résultat : dossier créé. continue, ou réponds sans [SUITE] si "
            "c'est terminé. réponds dans la langue de la tâche.");
}

}  // namespace
}  // namespace velorin
