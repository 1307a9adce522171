#pragma once
// Reading the bracket tags of a model's answer. Three passes, each over what the
// previous one left: desktop actions and [SUITE]; mood and memories; form steps.
// A recognised tag leaves nothing behind; bracketed text a pass does not know is copied
// as it is, for a later pass (or the reader of [POINT:…]) to look at.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/actions.h"

namespace velorin::agent {

// Pass 1: [OUVRIR:], [DOSSIER:], [ECRIRE:]…[/ECRIRE], [DEPLACER:], [CORBEILLE:],
// [REGLER:], [TAPER:], [TOUCHES:], [CLIC:], [COMMANDE]…[/COMMANDE], [ANNULER], [SUITE].
struct ActionScan {
  std::string text;
  std::vector<DeskAction> actions;
  bool continue_task = false;
};
ActionScan scan_action_tags(std::string_view answer);

// The six faces of the ghost, as the pages know them.
inline constexpr std::array<std::string_view, 6> kMoods = {"joie", "surprise", "gene", "triste", "fier", "pensif"};

// The fixed mood word for a model's spelling of it ("Gêné " gives "gene"), or none.
std::optional<std::string> mood_word(std::string_view spelled);

// Pass 2: [HUMEUR:], [RETENIR:], [OUBLIER:]. The text comes back with runs of spaces
// made one and its ends trimmed (line breaks stay). mood is the last known word given.
struct MoodScan {
  std::string text;
  std::optional<std::string> mood;
  std::vector<std::string> keep;    // facts to remember, trimmed, in tag order
  std::vector<std::string> forget;  // words of memories to drop, trimmed, in tag order
};
MoodScan scan_mood_tags(std::string_view text);

// Pass 3: [REMPLIR:id:texte] and [CLIQUER:id]. The text comes back as it was left.
struct FormScan {
  std::string text;
  std::vector<FormAction> steps;
};
FormScan scan_form_tags(std::string_view text);

// Every run of Unicode white space made one space, ends dropped: the answer on one line.
std::string one_line(std::string_view text);

// All three passes, in order, and the text made one line (the [POINT:…] tag, if any,
// is still in it).
struct AnswerTags {
  std::string text;
  std::vector<DeskAction> actions;
  bool continue_task = false;
  std::optional<std::string> mood;
  std::vector<std::string> keep;
  std::vector<std::string> forget;
  std::vector<FormAction> steps;
};
AnswerTags read_answer_tags(std::string_view answer);

}  // namespace velorin::agent
