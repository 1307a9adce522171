/*
 * Checks which parts of a window's control tree end up in a snapshot, which names and titles count
 * as password-related, and how an element id leads back to its node. Trees are built from fake
 * controls and wrapped by `fake_window` or `fake_node`, then passed to `uia::walk` or
 * `uia::node_at`, so no real desktop is involved. The ids that the walk hands out and the ones
 * `node_at` follows share one form: child indices joined by dots, counted from the root. Most
 * tests run a table of cases and attach the case's text to a failure, so a new rule usually means
 * a new row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_accessibility.h"
#include "uia/snapshot.h"

namespace velorin {
namespace {

using platform::accessibility::ControlKind;
using platform::accessibility::ScreenRect;
using test::control;
using test::FakeControl;
using test::field;

std::vector<std::string> ids(const uia::UiSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& e : snapshot.elements) out.push_back(e.id);
  return out;
}

std::vector<std::string> names(const uia::UiSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& e : snapshot.elements) out.push_back(e.name);
  return out;
}

// One row of the walk table. `tree` is a factory rather than a finished tree, so the controls are
// built only when the row runs and no row can alter another's. `check` receives the snapshot after
// the loop has applied `scale` to the window.
struct WalkCase {
  const char* what;
  std::function<std::shared_ptr<FakeControl>()> tree;
  double scale;
  std::function<void(const uia::UiSnapshot&)> check;
};

TEST(UiWalk, ListsWhatTheModelMayActOn) {
  const WalkCase cases[] = {
      {"a visible password box is not listed and sets the flag",
       [] {
         auto root = control(ControlKind::other, "Connexion");
         root->add(field("Identifiant", "marie"));
         auto secret = root->add(field("Secret", "hunter2"));
         // `add` returns the child it was given, so flags can be set after the control is already
         // in the tree; the walk runs later and sees them.
         secret->password = true;
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         EXPECT_TRUE(s.has_password);
         EXPECT_EQ(names(s), (std::vector<std::string>{"Identifiant"}));
       }},
      {"a password box in a hidden tab leaves the flag clear",
       [] {
         auto root = control(ControlKind::other, "Réglages");
         auto shown = root->add(control(ControlKind::other, "Général"));
         shown->add(field("Pseudo", ""));
         auto hidden = root->add(control(ControlKind::other, "Compte"));
         // Only the tab is marked hidden, not its children. The row therefore shows that a hidden
         // parent hides its descendants, for the listing and for the password flag alike.
         hidden->shown = false;
         hidden->add(field("Nouveau", ""))->password = true;
         hidden->add(control(ControlKind::button, "Enregistrer"));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         EXPECT_FALSE(s.has_password);
         EXPECT_EQ(names(s), (std::vector<std::string>{"Pseudo"}));
       }},
      {"sensitive names are left out, whole words only",
       [] {
         auto root = control(ControlKind::other, "Paiement");
         root->add(control(ControlKind::button, "Code PIN"));
         root->add(control(ControlKind::button, "Pinterest"));
         root->add(field("Numéro de carte", ""));
         root->add(control(ControlKind::link, "Mot de passe oublié ?"));
         // The plural differs from the whole word "carte" that rules out "Numéro de carte", so
         // this tab stays listed.
         root->add(control(ControlKind::tab, "Cartes postales"));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         EXPECT_EQ(names(s), (std::vector<std::string>{"Pinterest", "Cartes postales"}));
         // Left-out siblings still use up an index: "Pinterest" is child 1 and "Cartes postales"
         // child 4. Numbering only the listed elements would give "0" and "1", which `node_at`
         // would resolve to other controls.
         EXPECT_EQ(ids(s), (std::vector<std::string>{"1", "4"}));
       }},
      {"read-only and value-less fields are left out, an empty field is listed",
       [] {
         auto root = control(ControlKind::other, "Fiche");
         root->add(field("Référence", "A-12", true));
         // Made with `control`, so it has no value at all, unlike the next field, whose value is
         // only spaces. The first is dropped, the second is listed with its value trimmed to an
         // empty string.
         root->add(control(ControlKind::field, "Sans valeur"));
         root->add(field("Nom", "   "));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         // A fatal assertion returns from this lambda only. It guards the indexing below, and the
         // loop over the cases still goes on to the next row.
         ASSERT_EQ(s.elements.size(), 1u);
         EXPECT_EQ(s.elements[0].id, "2");
         EXPECT_EQ(s.elements[0].role, "champ");
         EXPECT_EQ(s.elements[0].value, "");
       }},
      {"a long value is cut to 80 characters, a long name stays whole",
       [] {
         auto root = control(ControlKind::other, "Note");
         std::string value;
         // Alternates a two-byte and a one-byte character in UTF-8, so 120 characters take 180
         // bytes. The expected 80 characters take 120 bytes; a cut at 80 bytes would come out
         // shorter and fail.
         for (int i = 0; i < 120; ++i) value += (i % 2 == 0) ? "é" : "x";
         // The outer spaces must go before the cut, otherwise two of the 80 characters would be
         // spent on them.
         root->add(field(std::string(120, 'n'), "  " + value + "  "));
         root->add(control(ControlKind::button, std::string(120, 'b')));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         ASSERT_EQ(s.elements.size(), 2u);
         std::string expected;
         for (int i = 0; i < 80; ++i) expected += (i % 2 == 0) ? "é" : "x";
         EXPECT_EQ(s.elements[0].value, expected);
         EXPECT_EQ(s.elements[0].name, std::string(120, 'n'));
         EXPECT_EQ(s.elements[1].value, "");
       }},
      {"300 buttons give the first 80 in document order",
       [] {
         auto root = control(ControlKind::other, "Clavier");
         for (int i = 0; i < 300; ++i) root->add(control(ControlKind::button, "Touche " + std::to_string(i)));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         ASSERT_EQ(s.elements.size(), 80u);
         EXPECT_EQ(s.elements.front().id, "0");
         EXPECT_EQ(s.elements.back().id, "79");
       }},
      {"144 dpi: rectangles in logical units from the frame's corner",
       [] {
         auto root = control(ControlKind::other, "Fenêtre");
         auto button = root->add(control(ControlKind::button, "OK"));
         // With the frame's corner at (100, 100) and scale 1.5, left is (400 - 100) / 1.5 = 200
         // and top (250 - 100) / 1.5 = 100. The width is 150 / 1.5 = 100 and the height 45 / 1.5 =
         // 30, so the expected rectangle holds position and size, not two corners.
         button->rect = ScreenRect{400, 250, 550, 295};  // frame at (100, 100)
         return root;
       },
       1.5,
       [](const uia::UiSnapshot& s) {
         ASSERT_EQ(s.elements.size(), 1u);
         EXPECT_EQ(s.elements[0].rect, (uia::Rect{200, 100, 100, 30}));
       }},
      {"off-screen branches are dropped whole; roles by kind",
       [] {
         auto root = control(ControlKind::other, "Fenêtre");
         auto off = root->add(control(ControlKind::button, "Caché"));
         off->shown = false;
         off->add(control(ControlKind::button, "Dessous"));
         auto group = root->add(control(ControlKind::other, "Groupe"));
         group->add(control(ControlKind::check_box, "J'accepte"));
         group->add(control(ControlKind::radio_button, "Oui"));
         group->add(control(ControlKind::menu_item, "Fichier"));
         group->add(control(ControlKind::link, "Aide"));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         ASSERT_EQ(s.elements.size(), 4u);
         // The hidden button keeps index 0, so the group is child 1 and its children start at
         // "1.0". The group itself has kind `other` and is not listed, yet it still adds a step to
         // the ids.
         EXPECT_EQ(ids(s), (std::vector<std::string>{"1.0", "1.1", "1.2", "1.3"}));
         EXPECT_EQ(s.elements[0].role, "case à cocher");
         EXPECT_EQ(s.elements[1].role, "bouton radio");
         EXPECT_EQ(s.elements[2].role, "menu");
         EXPECT_EQ(s.elements[3].role, "lien");
       }},
      {"an element deeper than 60 levels ends the whole walk",
       [] {
         auto root = control(ControlKind::other, "Profond");
         auto level = root;
         // Each pass hangs a button at index 0 and a group at index 1 on the current level, then
         // descends into the group. Button "B1" is at depth 1 and "B60" at depth 60; reaching
         // "B61" ends the walk, so "Après", the root's last child, is never visited.
         for (int depth = 1; depth <= 70; ++depth) {
           level->add(control(ControlKind::button, "B" + std::to_string(depth)));
           level = level->add(control(ControlKind::other, "G"));
         }
         root->add(control(ControlKind::button, "Après"));
         return root;
       },
       1.0,
       [](const uia::UiSnapshot& s) {
         ASSERT_EQ(s.elements.size(), 60u);
         EXPECT_EQ(s.elements.back().name, "B60");
         // The id of "B60" is "1." repeated 59 times and then "0", which makes 2 * 59 + 1 = 119
         // characters.
         EXPECT_EQ(s.elements.back().id.size(), std::string("1.").size() * 59 + 1);
         for (const auto& e : s.elements) EXPECT_NE(e.name, "Après");
       }},
  };
  for (const auto& c : cases) {
    // The checks run inside lambdas shared by one loop, so the trace is what names the failing
    // row.
    SCOPED_TRACE(c.what);
    auto window = test::fake_window(c.tree());
    window.scale = c.scale;
    window.frame = ScreenRect{100, 100, 900, 700};
    c.check(uia::walk(window));
  }
}

TEST(UiWalk, StopsWhenItsTimeIsUp) {
  auto root = control(ControlKind::other, "Lent");
  for (int i = 0; i < 10; ++i) root->add(control(ControlKind::button, "B" + std::to_string(i)));
  auto window = test::fake_window(root);
  std::chrono::steady_clock::time_point clock{};
  uia::WalkLimits limits;
  // Every look at the clock costs 300 ms: the root and five buttons fit in 2 s.
  limits.now = [&clock] {
    // Returns the time before advancing it, so the readings are 0, 300, 600 and so on. The seventh
    // is 1800 ms and the eighth 2100 ms, the first one past 2 s.
    const auto now = clock;
    clock += std::chrono::milliseconds(300);
    return now;
  };
  const auto snapshot = uia::walk(window, limits);
  EXPECT_EQ(snapshot.elements.size(), 5u);
}

// The limit of 80 ends the listing but not the search for password boxes: the box here is the
// 101st child, and the flag must still be set.
TEST(UiWalk, PasswordBeyondTheListingStillCounts) {
  auto root = control(ControlKind::other, "Long");
  for (int i = 0; i < 100; ++i) root->add(control(ControlKind::button, "B" + std::to_string(i)));
  root->add(field("Code", ""))->password = true;
  auto window = test::fake_window(root);
  const auto snapshot = uia::walk(window);
  EXPECT_EQ(snapshot.elements.size(), 80u);
  EXPECT_TRUE(snapshot.has_password);
  EXPECT_EQ(snapshot.window, "w1");
}

TEST(UiWalk, NeverReadsAPasswordFieldsValue) {
  auto root = control(ControlKind::other, "Connexion");
  auto secret = root->add(field("Entrée", "hunter2"));
  secret->password = true;
  auto window = test::fake_window(root);
  const auto snapshot = uia::walk(window);
  // The test keeps its own pointer to the control, so it can read the fake's counter after the
  // walk. Leaving the field out of the listing is not enough; its value must not be fetched even
  // once.
  EXPECT_EQ(secret->value_reads, 0);
  EXPECT_TRUE(snapshot.elements.empty());
}

TEST(SensitiveName, MatchesWholeWordsAfterFolding) {
  // Case, accents, punctuation, underscores and runs of white space make no difference, but word
  // boundaries do. "«pin»" matches, while "Épingle" and "Pinterest" merely contain those letters;
  // "cvc2" shows that a digit belongs to its word.
  const std::pair<const char*, bool> cases[] = {
      {"Mot de passe", true},     {"MOT-DE-PASSE", true},   {"Password:", true},     {"Passe", true},
      {"Numéro de carte", true},  {"Card number", true},    {"CVV", true},           {"cvc2", false},
      {"IBAN", true},             {"Code BIC", true},       {"Code secret", true},   {"Code PIN", true},
      {"PIN", true},              {"Pinterest", false},     {"Passeport", false},    {"Cartes", false},
      {"Épingle", false},         {"mot  de\tpasse", true}, {"Mot_de_passe", true},  {"«pin»", true},
      {"Passwort", false},        {"", false},
  };
  for (const auto& [name, sensitive] : cases) EXPECT_EQ(uia::is_sensitive_name(name), sensitive) << name;
}

TEST(PasswordScreen, FlagOrWordsOfTitleAndProgram) {
  struct Case {
    const char* title;
    const char* program;
    bool flag;
    bool expected;
  };
  const Case cases[] = {
      {"Connexion", "firefox", true, true},           {"Base.kdbx - KeePassXC", "keepassxc", false, true},
      {"Authentification requise", "polkit-agent", false, true},
      {"SÉCURITÉ WINDOWS", "credentialuibroker", false, true},
      {"Mots de passe et clés", "seahorse", false, true}, {"Mon document", "writer", false, false},
  };
  for (const auto& c : cases) {
    uia::UiSnapshot snapshot;
    snapshot.title = c.title;
    snapshot.has_password = c.flag;
    EXPECT_EQ(uia::password_screen(snapshot, c.program), c.expected) << c.title;
  }
}

// Titles that read the same on screen are the same title: accents composed or not, any
// run of white space; the generic words withhold more pictures, never fewer.
TEST(PasswordScreen, TitlesAreComparedAsTheyRead) {
  // The decomposed rows write an accented letter as a base letter plus U+0301, whose bytes differ
  // from the composed form, so a plain byte comparison would miss them. Rows with an empty program
  // leave the title as the only evidence.
  const std::pair<const char*, const char*> spellings[] = {
      {"Se\u0301curite\u0301 Windows", "explorer"},           // decomposed accents
      {"SE\u0301CURITE\u0301 WINDOWS", ""},
      {"Authentication  required", "pkexec"},                  // two spaces
      {"Authentication\trequired", ""},
      {"Authentication\u00A0required", ""},                    // no-break space
      {"Authentication\u2003 \nrequired", ""},
      {"Authentification   requise", ""},
      {"Windows  Security", ""},
      {"Mots  de passe et cle\u0301s", ""},
      {"Saisir le mot de passe", "firefox"},                   // the generic words
      {"Mot  de  passe requis", ""},
      {"Enter your password", "zenity"},
      {"PASSWORD for wifi", ""},
      {"Change Password", ""},
  };
  std::size_t recognised = 0;
  for (const auto& [title, program] : spellings) {
    uia::UiSnapshot snapshot;
    snapshot.title = title;
    const bool found = uia::password_screen(snapshot, program);
    EXPECT_TRUE(found) << title;
    recognised += found;
  }
  EXPECT_EQ(recognised, std::size(spellings));
  // Near misses: "Passeport" begins like "passe", and "Sécurité routière" shares just one word
  // with a recognised title.
  for (const char* title : {"Mon document", "Passeport.pdf - Lecteur", "Sécurité routière"}) {
    uia::UiSnapshot snapshot;
    snapshot.title = title;
    EXPECT_FALSE(uia::password_screen(snapshot, "writer")) << title;
  }
}

TEST(NodeAt, FollowsChildIndices) {
  auto root = control(ControlKind::other, "R");
  auto a = root->add(control(ControlKind::other, "A"));
  a->add(control(ControlKind::button, "A0"));
  a->add(control(ControlKind::button, "A1"));
  // A null second member means that no node is expected. A leading plus and empty steps are
  // tolerated, and an empty id is the root itself. A minus sign, a letter, an index past the last
  // child or a number too large for 64 bits gives null.
  const std::pair<const char*, const char*> cases[] = {
      {"0.1", "A1"}, {"+0.+0", "A0"}, {"0..1", "A1"}, {"", "R"}, {"0.2", nullptr},
      {"-0", nullptr}, {"0.x", nullptr}, {"99999999999999999999", nullptr}, {"9.9.9", nullptr},
  };
  for (const auto& [id, expected] : cases) {
    auto node = uia::node_at(test::fake_node(root), id);
    if (expected == nullptr) {
      EXPECT_EQ(node, nullptr) << id;
    } else {
      // Must be fatal, because the next line dereferences the node. Unlike in the walk table, it
      // ends the whole test, so later rows are not tried.
      ASSERT_NE(node, nullptr) << id;
      EXPECT_EQ(node->name(), expected) << id;
    }
  }
}

}  // namespace
}  // namespace velorin
