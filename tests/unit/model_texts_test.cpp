#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/screen.h"
#include "agent/turn.h"
#include "guide.h"
#include "shell_bridge/question.h"
#include "support/test_support.h"

namespace velorin {
namespace {

// The texts the model reads are its contract with the program: each is compared byte for
// byte with a file written out by hand, never with the program's own constant.
std::string expected(const char* name) {
  const auto file = std::filesystem::path(VELORIN_SOURCE_DIR) / "tests" / "fixtures" / "model_texts" / name;
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  return test::read_file(file);
}

TEST(ModelTexts, FixedTextsAreSentExactly) {
  EXPECT_EQ(agent::kPersonality, expected("personality.txt"));
  EXPECT_EQ(shell_bridge::kActionRules, expected("action_rules.txt"));
  EXPECT_EQ(shell_bridge::kPasswordNote, expected("password_note.txt"));
  EXPECT_EQ(guide::kGuideQuestion, expected("guide_question.txt"));
  EXPECT_EQ(std::string(guide::kStepQuestion), "(suite du guidage)");
}

TEST(ModelTexts, BuiltTextsAreSentExactly) {
  const std::vector<agent::ScreenElement> elements = {
      {"0", "champ", "Nom", "Dupont", std::nullopt},
      {"1", "champ", "Prénom", "", std::nullopt},
      {"2", "bouton", "Envoyer", "", std::nullopt},
  };
  const std::string form = expected("form_block_name_first_name_send.txt");
  EXPECT_EQ(shell_bridge::form_block(elements), form);
  // A field on screen: the form block goes ahead of the rules, and no password note follows.
  EXPECT_EQ(shell_bridge::pipeline_text(elements, false), form + "\n\n" + expected("action_rules.txt"));
  EXPECT_EQ(shell_bridge::pipeline_text({}, true), expected("action_rules.txt") + expected("password_note.txt"));
  EXPECT_EQ(shell_bridge::step_text(2, "range mes fichiers", "dossier créé"), expected("step_two_of_a_task.txt"));
  EXPECT_EQ(agent::memories_block({"s'appelle Vek", "aime le thé"}), expected("memories_two_facts.txt"));
  EXPECT_EQ(agent::turn_text("Bonjour", {"s'appelle Vek", "aime le thé"}, ""),
            "Bonjour\n\n" + expected("personality.txt") + "\n\n" + expected("memories_two_facts.txt"));
}

}  // namespace
}  // namespace velorin
