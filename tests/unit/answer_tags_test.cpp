// Reading the bracket tags of an answer: the three passes and what each leaves in the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/tags.h"
#include "util/fold.h"

namespace velorin {
namespace {

using agent::DeskAction;
using agent::FormAction;
namespace da = agent::desk_action;
namespace fa = agent::form_action;

// A readable form of one action, so a table row can say what it expects.
std::string describe(const DeskAction& action) {
  // Field values go between the braces unchanged, so a space that the scan kept or trimmed shows
  // up in the comparison.
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, da::Open>) return "Open{" + a.target + "}";
        if constexpr (std::is_same_v<T, da::Folder>) return "Folder{" + a.path + "}";
        if constexpr (std::is_same_v<T, da::Write>) return "Write{" + a.path + "|" + a.content + "}";
        if constexpr (std::is_same_v<T, da::Move>) return "Move{" + a.from + "|" + a.to + "}";
        if constexpr (std::is_same_v<T, da::Trash>) return "Trash{" + a.path + "}";
        if constexpr (std::is_same_v<T, da::Setting>) return "Setting{" + a.scope + "|" + a.key + "|" + a.value + "}";
        if constexpr (std::is_same_v<T, da::Type>) return "Type{" + a.text + "}";
        if constexpr (std::is_same_v<T, da::Keys>) return "Keys{" + a.combo + "}";
        // std::to_string writes a floating-point value with six decimals, so the rows expect
        // 100.000000 for a tag that says 100.
        if constexpr (std::is_same_v<T, da::Click>)
          return "Click{" + std::to_string(a.x) + "," + std::to_string(a.y) + "|" + a.label + "}";
        if constexpr (std::is_same_v<T, da::Command>) return "Command{" + a.text + "}";
        if constexpr (std::is_same_v<T, da::Undo>) return "Undo{}";
        return "?";
      },
      action);
}

// Whatever isn't a Fill is read as a Click. If the variant held a third kind of step, std::get
// would throw std::bad_variant_access here rather than return a wrong text.
std::string describe(const FormAction& step) {
  if (const auto* fill = std::get_if<fa::Fill>(&step)) return "Fill{" + fill->id + "|" + fill->text + "}";
  return "Click{" + std::get<fa::Click>(step).id + "}";
}

struct ActionCase {
  const char* answer;
  const char* text;
  std::vector<std::string> actions;
  bool continues = false;
};

class ActionPass : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionPass, ReadsTheTag) {
  const auto& c = GetParam();
  const auto scan = agent::scan_action_tags(c.answer);
  EXPECT_EQ(scan.text, c.text);
  std::vector<std::string> got;
  for (const auto& a : scan.actions) got.push_back(describe(a));
  EXPECT_EQ(got, c.actions);
  EXPECT_EQ(scan.continue_task, c.continues);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ActionPass,
    ::testing::Values(
        ActionCase{"Je l'ouvre.[OUVRIR:Calculatrice][POINT:none]", "Je l'ouvre.[POINT:none]", {"Open{Calculatrice}"}},
        ActionCase{"avant[SUITE]après", "avantaprès", {}, true},
        ActionCase{"a[SUITE]b[SUITE]", "ab", {}, true},
        ActionCase{"[TAPER:  bonjour ]", "", {"Type{  bonjour }"}},
        ActionCase{"[TAPER:]", "", {"Type{}"}},
        ActionCase{"[TOUCHES:  ctrl+s ]", "", {"Keys{ctrl+s}"}},
        ActionCase{"[ECRIRE:~/notes.txt]\nligne 1\nligne 2\n[/ECRIRE] Voilà.", " Voilà.",
                   {"Write{~/notes.txt|ligne 1\nligne 2}"}},
        ActionCase{"[ECRIRE: ~/a.txt ]\n\n [x] ] \n[/ECRIRE]fin", "fin", {"Write{~/a.txt| [x] ] }"}},
        ActionCase{"Début [ECRIRE:~/a.txt]texte sans fin [OUVRIR:x]", "Début ", {}},
        ActionCase{"[COMMANDE] dir c:\\ [/COMMANDE]ok", "ok", {"Command{dir c:\\}"}},
        ActionCase{"x [COMMANDE]del *.* sans fin", "x ", {}},
        ActionCase{"[ANNULER]", "", {"Undo{}"}},
        ActionCase{"[OUVRIR:]", "", {"Open{}"}},
        ActionCase{"[DOSSIER: ~/Projets ]", "", {"Folder{~/Projets}"}},
        ActionCase{"[CORBEILLE:~/vieux.txt]", "", {"Trash{~/vieux.txt}"}},
        ActionCase{"[DEPLACER: ~/a.txt | ~/b.txt ]", "", {"Move{~/a.txt|~/b.txt}"}},
        ActionCase{"[DEPLACER:~/a.txt ~/b.txt]", "", {}},
        ActionCase{"[DEPLACER:a|b|c]", "", {"Move{a|b|c}"}},
        ActionCase{"[REGLER:windows theme sombre]", "", {"Setting{windows|theme|sombre}"}},
        ActionCase{"[REGLER:windows theme]", "", {}},
        ActionCase{"[REGLER:windows  sombre]", "", {"Setting{windows||sombre}"}},
        ActionCase{"[REGLER: windows barre-des-taches  gauche ]", "", {"Setting{windows|barre-des-taches|gauche}"}},
        ActionCase{"[CLIC:100, 200:Envoyer]", "", {"Click{100.000000,200.000000|Envoyer}"}},
        ActionCase{"[CLIC:100,x,200:OK]", "", {"Click{100.000000,200.000000|OK}"}},
        ActionCase{"[CLIC:100:OK]", "", {}},
        ActionCase{"[CLIC:-1.5e2,+3]", "", {"Click{-150.000000,3.000000|}"}},
        ActionCase{"[CLIC:nan,inf,5:X]", "", {}},
        ActionCase{"[CLIC:1,2: a:b ]", "", {"Click{1.000000,2.000000|a:b}"}},
        ActionCase{"[ouvrir:x] [ OUVRIR:x]", "[ouvrir:x] [ OUVRIR:x]", {}},
        ActionCase{"[HUMEUR:joie][RETENIR:a]", "[HUMEUR:joie][RETENIR:a]", {}},
        // Nested brackets: the first "]" closes the outer "[", so the inner tag is not seen.
        ActionCase{"[voir [OUVRIR:x] ici]", "[voir [OUVRIR:x] ici]", {}},
        ActionCase{"[[OUVRIR:x]]", "[[OUVRIR:x]]", {}},
        ActionCase{"a [OUVRIR:x", "a [OUVRIR:x", {}},
        ActionCase{"[SUITE ]", "[SUITE ]", {}},
        ActionCase{"[OUVRIR:a][DOSSIER:b][SUITE][TAPER:c]", "", {"Open{a}", "Folder{b}", "Type{c}"}, true}));

struct MoodCase {
  const char* text;
  const char* shown;
  std::optional<std::string> mood;
  std::vector<std::string> keep;
  std::vector<std::string> forget;
};

class MoodPass : public ::testing::TestWithParam<MoodCase> {};

TEST_P(MoodPass, ReadsTheTag) {
  const auto& c = GetParam();
  const auto scan = agent::scan_mood_tags(c.text);
  EXPECT_EQ(scan.text, c.shown);
  EXPECT_EQ(scan.mood, c.mood);
  EXPECT_EQ(scan.keep, c.keep);
  EXPECT_EQ(scan.forget, c.forget);
}

// Mood names are folded, so Gêné gives gene; content is not a known mood, yet its tag still leaves
// the text. A later known mood replaces an earlier one: joie, bof, FIER ends as fier. Runs of
// spaces shrink to one and the ends are trimmed, but a line feed stays. An empty [RETENIR:] still
// adds an empty string to keep.
INSTANTIATE_TEST_SUITE_P(
    Answers, MoodPass,
    ::testing::Values(MoodCase{"[HUMEUR:Gêné] Oups.", "Oups.", "gene", {}, {}},
                      MoodCase{"[HUMEUR:content] Bien.", "Bien.", std::nullopt, {}, {}},
                      MoodCase{"[HUMEUR:joie] a [HUMEUR:bof] b [HUMEUR: FIER ]", "a b", "fier", {}, {}},
                      MoodCase{"Salut  [RETENIR: s'appelle Vek ]  toi", "Salut toi", std::nullopt, {"s'appelle Vek"}, {}},
                      MoodCase{"[RETENIR:][OUBLIER:][OUBLIER: thé ]", "", std::nullopt, {""}, {"", "thé"}},
                      MoodCase{"ligne 1 \n  ligne 2", "ligne 1 \n ligne 2", std::nullopt, {}, {}},
                      MoodCase{"[humeur:joie] [REMPLIR:1:a]", "[humeur:joie] [REMPLIR:1:a]", std::nullopt, {}, {}}));

// An empty steps list means either no form tag or one that couldn't be used; shown tells the two
// apart, since an unusable tag is still taken out.
struct FormCase {
  const char* text;
  const char* shown;
  std::vector<std::string> steps;
};

class FormPass : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormPass, ReadsTheTag) {
  const auto& c = GetParam();
  const auto scan = agent::scan_form_tags(c.text);
  EXPECT_EQ(scan.text, c.shown);
  std::vector<std::string> got;
  for (const auto& s : scan.steps) got.push_back(describe(s));
  EXPECT_EQ(got, c.steps);
}

// The id is trimmed, but the text keeps its spaces and any later ":", so " Jean :x" is filled in
// whole. Without a ":" after the id, as in [REMPLIR:1.2], the tag goes and no step is made.
INSTANTIATE_TEST_SUITE_P(Answers, FormPass,
                         ::testing::Values(FormCase{"[REMPLIR:1.2:Dupont]", "", {"Fill{1.2|Dupont}"}},
                                           FormCase{"[REMPLIR: 1.2 : Jean :x]", "", {"Fill{1.2| Jean :x}"}},
                                           FormCase{"[REMPLIR:1.2]", "", {}},
                                           FormCase{"a[CLIQUER: 0.3 ]b", "ab", {"Click{0.3}"}},
                                           FormCase{"[POINT:1,2] [RIEN]", "[POINT:1,2] [RIEN]", {}}));

// The passes share one answer, each taking out its own tags, and the text ends up on a single
// line: the line feed after "fait" becomes a space. [POINT:10,20:ici] belongs to none of them and
// stays.
TEST(AnswerTags, AllPassesTogether) {
  const auto tags = agent::read_answer_tags(
      "[HUMEUR:fier] C'est fait\npour toi.[RETENIR:aime le bleu] [OUVRIR:Bloc-notes][REMPLIR:0.1:x]"
      "[CLIQUER:0.2][SUITE] [POINT:10,20:ici]");
  EXPECT_EQ(tags.text, "C'est fait pour toi. [POINT:10,20:ici]");
  EXPECT_EQ(tags.mood, "fier");
  EXPECT_EQ(tags.keep, std::vector<std::string>{"aime le bleu"});
  ASSERT_EQ(tags.actions.size(), 1u);
  EXPECT_EQ(describe(tags.actions[0]), "Open{Bloc-notes}");
  ASSERT_EQ(tags.steps.size(), 2u);
  EXPECT_TRUE(tags.continue_task);
  // Unicode white space of any kind becomes one plain space.
  EXPECT_EQ(agent::one_line("\t a\u00a0\u2003b \r\n"), "a b");
}

TEST(TextFolding, LowerCaseAndTheProgramsAccents) {
  EXPECT_EQ(util::fold_text("Ça VA à l'Été"), "ca va a l'ete");
  // Folding covers fewer letters than Unicode has accents for: œ and ï are lower-cased but not
  // reduced to plain letters, so a word compared with folded text must keep its ï.
  EXPECT_EQ(util::fold_text("Œuvre naïve"), "œuvre naïve");
  EXPECT_EQ(util::fold_text("DÉGAGE."), "degage.");
  // Σ at the end of a word becomes ς, while the Σ standing alone becomes σ, so the result depends
  // on the neighbouring letters.
  EXPECT_EQ(util::lower_unicode("ΟΔΟΣ Σ"), "οδος σ");
  // One code point becomes two, i and a combining dot, so lower-casing can change the length of a
  // text.
  EXPECT_EQ(util::lower_unicode("İ"), "i\u0307");
  EXPECT_TRUE(util::is_alphanumeric(U'é'));
  // Digits of other scripts count too, here the Arabic-Indic three.
  EXPECT_TRUE(util::is_alphanumeric(U'٣'));
  EXPECT_FALSE(util::is_alphanumeric(U'’'));
}

}  // namespace
}  // namespace velorin
