// The three global shortcuts: what a press does, how they are registered with their
// fallbacks, and how a shortcut text is read.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/desktop_words.h"
#include "desk/win/shortcuts.h"
#include "platform/shortcuts.h"
#include "support/test_support.h"

namespace velorin {
namespace {

// All callbacks write to one list of texts, so a test can check the order of calls across
// different actions and not just that each happened.
struct ShortcutLog {
  std::vector<std::string> steps;
  std::pair<std::string, std::string> pending;
  // The lambdas capture this, so the log must outlive the actions it returns. The pending pair is
  // read when the callback runs, not when the actions are built.
  desk::win::ShortcutActions actions(bool french) {
    desk::win::ShortcutActions a;
    a.post = [this](int kind) { steps.push_back("post " + std::to_string(kind)); };
    a.pending_prompt = [this] { return pending; };
    a.open_prompt = [this](const std::string& hint, const std::string& mode) {
      steps.push_back("prompt " + hint + " | " + mode);
    };
    a.hide_bar_and_outline = [this] { steps.push_back("hide bar and outline"); };
    a.french = french;
    return a;
  }
};

using platform::shortcuts::State;

// With an empty pending pair, a press opens the default question prompt, whose hint follows the
// french flag. The post comes before the prompt, and a release does nothing.
TEST(ShortcutHandler, AskOpensThePromptOnPressOnly) {
  ShortcutLog log;
  const auto en = log.actions(false);
  desk::win::handle_shortcut(en, "Space", State::Released);
  EXPECT_TRUE(log.steps.empty());
  desk::win::handle_shortcut(en, "Space", State::Pressed);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"post 0", "prompt Ask the ghost… | question"}));
  log.steps.clear();
  desk::win::handle_shortcut(log.actions(true), "Space", State::Pressed);
  // Index 0 holds the "post 0" step, so the prompt is the second entry.
  EXPECT_EQ(log.steps[1], "prompt Demande au velorin… | question");
}

// The pending pair supplies both the hint and the mode in place of the default question. A press
// doesn't use it up, so the second one gives the same two steps again.
TEST(ShortcutHandler, APendingPromptComesBackAtEveryPress) {
  ShortcutLog log;
  log.pending = {"Your e-mail", "login-email"};
  const auto en = log.actions(false);
  desk::win::handle_shortcut(en, "Space", State::Pressed);
  desk::win::handle_shortcut(en, "Space", State::Pressed);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"post 0", "prompt Your e-mail | login-email", "post 0",
                                                 "prompt Your e-mail | login-email"}));
}

// Voice acts on the press and ignores the release. For the hide key, the bar and outline must be
// hidden before kind 2 is posted.
TEST(ShortcutHandler, VoiceAndHide) {
  ShortcutLog log;
  const auto en = log.actions(false);
  desk::win::handle_shortcut(en, "V", State::Pressed);
  desk::win::handle_shortcut(en, "V", State::Released);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"post 1"}));
  log.steps.clear();
  desk::win::handle_shortcut(en, "H", State::Pressed);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"hide bar and outline", "post 2"}));
}

// The three keys cover the three outcomes: Space gets its main combination, V is refused and gets
// its fallback, and H is refused twice. A failure on one key doesn't stop the next from being
// tried.
TEST(ShortcutRegistration, MainFallbackAndNone) {
  test::DataFolders folders;
  std::vector<std::string> attempts;
  std::map<std::string, platform::shortcuts::Handler> registered;
  const auto register_one = [&](const std::string& text,
                                platform::shortcuts::Handler handler) -> util::Result<void> {
    // Noted before the refusals below, so that failed tries show up in the list too.
    attempts.push_back(text);
    if (text == "Super+Alt+V") return util::fail("taken V");
    if (text == "Super+Alt+H") return util::fail("taken H");
    if (text == "Control+Alt+Shift+H") return util::fail("taken H again");
    registered[text] = std::move(handler);
    return {};
  };
  std::vector<std::string> fired;
  desk::win::register_shortcuts(register_one, [&](const std::string& key, State state) {
    fired.push_back(key + (state == State::Pressed ? " down" : " up"));
  });
  // Five tries for three keys: Space succeeds at once and needs no fallback, while V and H each
  // take two.
  EXPECT_EQ(attempts, (std::vector<std::string>{"Super+Alt+Space", "Super+Alt+V", "Control+Alt+Shift+V",
                                                "Super+Alt+H", "Control+Alt+Shift+H"}));
  // The handler stored under the fallback combination still reports the plain key "V", so the code
  // receiving it needn't know which combination was registered. Releases are passed on as well;
  // handle_shortcut is what ignores them.
  registered.at("Control+Alt+Shift+V")(State::Pressed);
  registered.at("Super+Alt+Space")(State::Released);
  EXPECT_EQ(fired, (std::vector<std::string>{"V down", "Space up"}));
  // The expected texts end with a newline, so each must match up to the end of its log line.
  const std::string log = test::read_file(folders.local() / "state" / "velorin.log");
  for (const char* line :
       {"INFO raccourci Super+Alt+Space\n",
        "WARN raccourci Super+Alt+V déjà pris (taken V), Control+Alt+Shift+V à la place\n",
        "INFO raccourci Control+Alt+Shift+V\n",
        "WARN raccourci Super+Alt+H déjà pris (taken H), Control+Alt+Shift+H à la place\n",
        "WARN raccourci impossible : taken H again\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // The texts name the combination that was taken, and only where the fallback was.
  const std::string main = i18n::kThisDesktop == i18n::Desktop::Windows ? "Windows" : "Super";
  // V is now described by its fallback. H keeps its main combination in words because its fallback
  // failed too, and Space shows that the second argument picks the French key name.
  EXPECT_EQ(i18n::shortcut_words("V", false), "Ctrl + Alt + Shift + V");
  EXPECT_EQ(i18n::shortcut_words("Space", true), main + " + Alt + Espace");
  EXPECT_EQ(i18n::shortcut_words("H", false), main + " + Alt + H");
  // The note about V outlives this test, so it is cleared here to keep later tests from seeing the
  // fallback text.
  i18n::note_fallback_shortcut("V", false);
}

// Modifiers come in as flags and the key as a name, with a lower-case letter raised: "v" is read
// as "V".
TEST(ShortcutText, Parsing) {
  const auto a = platform::shortcuts::parse("Super+Alt+Space");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->super && a->alt && !a->control && !a->shift);
  EXPECT_EQ(a->key, "Space");
  const auto b = platform::shortcuts::parse("Control+Alt+Shift+v");
  ASSERT_TRUE(b);
  EXPECT_TRUE(!b->super && b->alt && b->control && b->shift);
  EXPECT_EQ(b->key, "V");
  // A valid text needs exactly one known key and no empty part. These lack a key, repeat a
  // modifier, hold two keys, use an unknown name or have a stray plus sign.
  for (const char* bad : {"", "Super+Alt", "Super+Alt+", "+V", "Super+Super+V", "Alt+V+H", "Hyper+V", "Alt+F13",
                          "Alt++V"})
    EXPECT_FALSE(platform::shortcuts::parse(bad)) << bad;
}

}  // namespace
}  // namespace velorin
