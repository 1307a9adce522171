#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "agent/form.h"
#include "i18n/i18n.h"
#include "support/fake_accessibility.h"
#include "util/wiring.h"

namespace velorin {
namespace {

using agent::FormAction;
using agent::form_action::Click;
using agent::form_action::Fill;
using platform::accessibility::ControlKind;
using test::control;
using test::FakeControl;
using test::field;

// A window like "0: Nom, 1: Prénom, 2: Code (password), 3: J'accepte, 4: Envoyer, 5: Réf (read-only)".
struct FormWindow {
  std::shared_ptr<FakeControl> root = control(ControlKind::other, "Inscription");
  std::shared_ptr<FakeControl> nom = root->add(field("Nom", ""));
  std::shared_ptr<FakeControl> prenom = root->add(field("Prénom", ""));
  std::shared_ptr<FakeControl> code = root->add(field("Code d'accès", ""));
  std::shared_ptr<FakeControl> accept = root->add(control(ControlKind::check_box, "J'accepte"));
  std::shared_ptr<FakeControl> send = root->add(control(ControlKind::button, "Envoyer"));
  std::shared_ptr<FakeControl> ref = root->add(field("Réf", "A-1", true));
  std::string in_front = "w1";  // identity of the window in front when a step runs

  FormWindow() { code->password = true; }

  uia::UiSnapshot snapshot() {
    auto window = test::fake_window(root, "w1");
    return uia::walk(window);
  }
};

// The bubble: what was shown and the answers it will give, in order.
struct Bubble {
  std::vector<std::pair<std::string, std::optional<std::string>>> shown;
  std::deque<bool> answers;
  int guide_starts = 0;
  agent::FormServices services(FormWindow& window) {
    agent::FormServices s = agent::form_services().defaults();
    s.show = [this](const std::string& text, const std::optional<std::string>& label) { shown.emplace_back(text, label); };
    s.await_yes = [this] {
      if (answers.empty()) return false;  // the wait timed out
      const bool yes = answers.front();
      answers.pop_front();
      return yes;
    };
    s.start_guide = [this] { ++guide_starts; };
    s.foreground = [&window]() -> util::Result<platform::accessibility::ForegroundWindow> {
      return test::fake_window(window.root, window.in_front);
    };
    return s;
  }
  std::string last() const { return shown.empty() ? "" : shown.back().first; }
};

const bool fr = i18n::is_french();

TEST(FormFill, RefusedPermissionTouchesNothing) {
  FormWindow window;
  Bubble bubble;
  bubble.answers = {false};
  util::Installed<agent::FormServices> wired(agent::form_services(), bubble.services(window));
  agent::fill_form({Fill{"0", "Dupont"}, Fill{"1", "Marie"}, Click{"4"}}, window.snapshot(), true, 41, true);
  EXPECT_FALSE(window.nom->set_to);
  EXPECT_EQ(window.send->presses, 0);
  EXPECT_EQ(bubble.last(), fr ? "D'accord, je ne touche à rien." : "OK, I won't touch anything.");
  EXPECT_EQ(bubble.guide_starts, 0);
  EXPECT_FALSE(agent::form_approved(true, 41));
}

TEST(FormFill, AllowedFillsAsksEachClickAndRemembersTheConversation) {
  FormWindow window;
  Bubble bubble;
  bubble.answers = {true, true};
  util::Installed<agent::FormServices> wired(agent::form_services(), bubble.services(window));
  agent::fill_form({Fill{"0", "Dupont"}, Fill{"1", "Marie"}, Click{"4"}}, window.snapshot(), true, 42, true);
  EXPECT_EQ(window.nom->set_to, "Dupont");
  EXPECT_EQ(window.prenom->set_to, "Marie");
  EXPECT_EQ(window.nom->focused, 1);
  EXPECT_EQ(window.send->presses, 1);
  ASSERT_EQ(bubble.shown.size(), 2u);
  EXPECT_EQ(bubble.shown[0].first, fr ? "Je clique sur « Envoyer » ?" : "Click \"Envoyer\"?");
  EXPECT_EQ(bubble.shown[0].second, std::string(fr ? "Oui, vas-y" : "Yes, go ahead"));
  EXPECT_EQ(bubble.last(), fr ? "C'est fait : j'ai rempli 2 champs, cliqué sur « Envoyer »."
                              : "Done: filled in 2 fields, clicked \"Envoyer\".");
  EXPECT_EQ(bubble.guide_starts, 1);
  EXPECT_TRUE(agent::form_approved(true, 42));
  EXPECT_FALSE(agent::form_approved(false, 42));
  EXPECT_FALSE(agent::form_approved(true, 43));
}

struct StepCase {
  const char* what;
  std::vector<FormAction> steps;
  std::deque<bool> answers;
  const char* fr_summary;
  const char* en_summary;
  std::function<void(FormWindow&)> prepare;
  std::function<void(FormWindow&)> check;
};

TEST(FormFill, EachStepSaysWhatHappened) {
  const StepCase cases[] = {
      {"one field, no plural", {Fill{"0", "Dupont"}}, {}, "C'est fait : j'ai rempli 1 champ.",
       "Done: filled in 1 field.", nullptr, [](FormWindow& w) { EXPECT_EQ(w.nom->set_to, "Dupont"); }},
      {"a password box is never filled", {Fill{"2", "Dupont"}, Fill{"0", "Dupont"}}, {},
       "C'est fait : j'ai rempli 1 champ, champ sensible : je ne le remplis pas.",
       "Done: filled in 1 field, sensitive field: I won't fill it in.", nullptr,
       [](FormWindow& w) { EXPECT_FALSE(w.code->set_to); }},
      {"an id past the last child", {Fill{"9.9.9", "x"}}, {}, "Je n'ai rien fait : élément 9.9.9 introuvable.",
       "Nothing done: element 9.9.9 not found.", nullptr, nullptr},
      {"a read-only field", {Fill{"5", "B-2"}}, {}, "Je n'ai rien fait : ce champ refuse la saisie.",
       "Nothing done: this field doesn't accept typing.", nullptr,
       [](FormWindow& w) { EXPECT_FALSE(w.ref->set_to); }},
      {"a refused click stops the later steps", {Click{"4"}, Fill{"0", "Dupont"}}, {false},
       "Je n'ai rien fait : je n'ai pas cliqué sur « Envoyer ».", "Nothing done: I didn't click \"Envoyer\".",
       nullptr,
       [](FormWindow& w) {
         EXPECT_FALSE(w.nom->set_to);
         EXPECT_EQ(w.send->presses, 0);
       }},
      {"a check box toggled counts as clicked", {Click{"3"}}, {true}, "C'est fait : cliqué sur « J'accepte ».",
       "Done: clicked \"J'accepte\".", nullptr, [](FormWindow& w) { EXPECT_EQ(w.accept->presses, 1); }},
      {"a click on an id the snapshot did not list", {Click{"0.7"}}, {true},
       "Je n'ai rien fait : élément 0.7 introuvable.", "Nothing done: element 0.7 not found.", nullptr, nullptr},
      {"a control with no means to press", {Click{"4"}}, {true}, "Je n'ai rien fait : ce bouton ne réagit pas.",
       "Nothing done: this button doesn't respond.", [](FormWindow& w) { w.send->press_answer = false; }, nullptr},
      {"a press the system refused gives its own words", {Click{"4"}}, {true},
       "Je n'ai rien fait : accès refusé.", "Nothing done: accès refusé.",
       [](FormWindow& w) { w.send->press_answer = util::fail("accès refusé"); }, nullptr},
      {"another window in front: nothing is filled or pressed", {Fill{"0", "Dupont"}, Click{"4"}}, {true},
       "Je n'ai rien fait : une autre fenêtre est passée devant : je n'y touche pas, une autre fenêtre est "
       "passée devant : je n'y touche pas.",
       "Nothing done: another window came to the front: I won't touch it, another window came to the front: I "
       "won't touch it.",
       [](FormWindow& w) { w.in_front = "w2"; },
       [](FormWindow& w) {
         EXPECT_FALSE(w.nom->set_to);
         EXPECT_EQ(w.send->presses, 0);
       }},
      {"no steps", {}, {}, "Rien à faire.", "Nothing to do.", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormWindow window;
    const auto snapshot = window.snapshot();
    if (c.prepare) c.prepare(window);
    Bubble bubble;
    bubble.answers = c.answers;
    util::Installed<agent::FormServices> wired(agent::form_services(), bubble.services(window));
    agent::fill_form(c.steps, snapshot, true, 7, false);
    EXPECT_EQ(bubble.last(), fr ? c.fr_summary : c.en_summary);
    EXPECT_EQ(bubble.guide_starts, 1);
    if (c.check) c.check(window);
  }
}

TEST(FormFill, SensitiveNameRefusedEvenWhenNotAPasswordBox) {
  FormWindow window;
  window.nom->name = "Numéro de carte";
  Bubble bubble;
  util::Installed<agent::FormServices> wired(agent::form_services(), bubble.services(window));
  agent::fill_form({Fill{"0", "4970"}}, window.snapshot(), true, 7, false);
  EXPECT_FALSE(window.nom->set_to);
  EXPECT_EQ(bubble.last(), fr ? "Je n'ai rien fait : champ sensible : je ne le remplis pas."
                              : "Nothing done: sensitive field: I won't fill it in.");
}

// Each way of not reaching the listed window says what happened, not always that another
// window came in front.
TEST(FormFill, AnUntouchedWindowSaysWhy) {
  const struct {
    const char* what;
    bool snapshot_reached_a_window;
    bool front_readable;
    const char* front;
    const char* fr_summary;
    const char* en_summary;
  } cases[] = {
      {"the question's snapshot reached no window", false, true, "w1",
       "Je n'ai rien fait : je n'avais pas pu lire la fenêtre au moment de la question : je n'y touche pas.",
       "Nothing done: I couldn't read the window when you asked: I won't touch it."},
      {"the window in front cannot be read now", true, false, "w1",
       "Je n'ai rien fait : je ne peux pas lire la fenêtre au premier plan : je n'y touche pas.",
       "Nothing done: I can't read the window in front: I won't touch it."},
      {"another window came in front", true, true, "w2",
       "Je n'ai rien fait : une autre fenêtre est passée devant : je n'y touche pas.",
       "Nothing done: another window came to the front: I won't touch it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormWindow window;
    auto snapshot = window.snapshot();
    if (!c.snapshot_reached_a_window) snapshot.window.clear();
    window.in_front = c.front;
    Bubble bubble;
    auto services = bubble.services(window);
    if (!c.front_readable) {
      services.foreground = [&]() -> util::Result<platform::accessibility::ForegroundWindow> {
        platform::accessibility::ForegroundWindow front;
        front.identity = c.front;
        return front;
      };
    }
    util::Installed<agent::FormServices> wired(agent::form_services(), services);
    agent::fill_form({Fill{"0", "Dupont"}}, snapshot, true, 7, false);
    EXPECT_FALSE(window.nom->set_to);
    EXPECT_EQ(bubble.last(), fr ? c.fr_summary : c.en_summary);
  }
}

}  // namespace
}  // namespace velorin
