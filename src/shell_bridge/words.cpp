/*
 * Judges a question by its wording alone, along two separate paths. The go-away path folds the
 * text, turns some punctuation into apostrophes, cuts the ends and looks for a known phrase at the
 * start. The screen path splits the lower-cased text into words, folds them with a wider table and
 * tries its rules in turn until one says yes. Nothing is kept between calls, so the last turn's
 * screenshot comes in as a parameter.
 */
#include "shell_bridge/words.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "util/fold.h"
#include "util/text.h"

namespace velorin::shell_bridge {
namespace {

// ---- go-away phrases

constexpr std::array<std::string_view, 14> kGoAway = {
    "va-t'en",    "va t'en",          "vas-t'en",       "cache-toi", "cache toi",    "disparais",
    "laisse-moi", "laisse moi tranquille", "degage",    "fiche-moi la paix", "go away", "hide yourself",
    "leave me alone", "get lost"};
// Bytes of folded text allowed after the phrase: "go away" has 7, so a question of up to 32 bytes
// still counts as an order, and a longer one is a real question.
constexpr std::size_t kGoAwaySlack = 25;

// ---- screen words

constexpr std::array<std::string_view, 18> kGuidePhrases = {
    "aide moi a", "aide moi avec", "comment je fais", "je fais quoi", "qu est ce que je fais", "ou est",
    "ou se trouve", "celui ci", "celle ci", "comment faire pour", "va dans", "vas y",
    "rends toi", "guide moi", "montre moi", "je veux", "je dois", "il faut"};

// Entries are compared exactly with the output of fold_word, so they must be lower case and
// without accents. Most plurals need no entry of their own: "écrans" folds to "ecrans" and stem
// makes it "ecran".
constexpr std::array<std::string_view, 92> kScreenWords = {
    "ecran", "ca", "ceci", "cela", "ici", "bouton", "page", "fenetre", "formulaire", "champ", "menu", "onglet",
    "erreur", "message", "lien", "icone", "case", "clique", "cliquer", "cliquez", "appuie", "appuyer", "appuyez",
    "montre", "montrer", "regarde", "regarder", "vois", "voir", "voit", "remplis", "remplir", "lis", "affiche",
    "selectionne", "selectionner", "selectionnez", "coche", "cocher", "cochez", "ouvre", "ouvrir", "ouvrez",
    "active", "activer", "activez", "desactive", "desactiver", "tape", "taper", "tapez", "saisis", "saisir",
    "saisissez", "choisis", "choisir", "choisissez", "inscris", "inscrire", "inscrivez", "invite", "inviter",
    "invitez", "ajoute", "ajouter", "ajoutez", "cree", "creer", "creez", "supprime", "supprimer", "supprimez",
    "envoie", "envoyer", "envoyez", "connecte", "connecter", "connectez", "trouve", "trouver", "trouvez",
    "cherche", "chercher", "cherchez", "accede", "acceder", "accedez", "indique", "indiquer", "indiquez",
    "encadre", "encadrer"};

// These point at something on the screen only through the word after them: "cette photo" counts,
// "ce soir" does not.
constexpr std::array<std::string_view, 4> kDemonstratives = {"ce", "cet", "cette", "ces"};

constexpr std::array<std::string_view, 30> kNotOnScreen = {
    "que", "qu", "qui", "quoi", "dont", "sont", "sera", "serait", "etait", "fut", "n", "s", "ne", "soir", "matin",
    "midi", "week", "weekend", "jour", "mois", "annee", "semaine", "ete", "hiver", "printemps", "automne", "siecle",
    "moment", "temps", "genre"};

// After a turn with a screenshot, a question of up to 8 words is taken as a follow-up about the
// same screen.
constexpr std::size_t kShortQuestion = 9;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The wider folding of the screen-word test, one lower-cased word at a time.
std::string fold_word(std::u32string_view word) {
  std::string out;
  for (const char32_t c : word) {
    switch (c) {
      case U'à': case U'á': case U'â': case U'ä': out += 'a'; break;
      case U'æ': out += "ae"; break;
      case U'ç': out += 'c'; break;
      case U'è': case U'é': case U'ê': case U'ë': out += 'e'; break;
      case U'î': case U'ï': out += 'i'; break;
      case U'ô': case U'ö': out += 'o'; break;
      case U'ù': case U'û': case U'ü': out += 'u'; break;
      case U'ÿ': out += 'y'; break;
      case U'œ': out += "oe"; break;
      // Other characters stay as they are, so the result is UTF-8 and not always ASCII.
      default: util::append_utf8(out, c); break;
    }
  }
  return out;
}

// Drops one final "s" from words of more than 4 bytes: "boutons" becomes "bouton", while "mois"
// and "ces" stay whole.
std::string_view stem(std::string_view word) {
  if (word.size() > 4 && word.back() == 's') word.remove_suffix(1);
  return word;
}

}  // namespace

std::string fold_text(std::string_view text) { return util::fold_text(text); }

std::string normalize_go_away(std::string_view question) {
  std::string text = util::fold_text(question);
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == '.' || c == '!') {
      replaced.push_back('\'');
    } else if (text.compare(i, 3, "\xE2\x80\x99") == 0) {  // U+2019
      replaced.push_back('\'');
      // The typographic apostrophe takes three bytes; the loop's own step skips the third.
      i += 2;
    } else {
      replaced.push_back(c);
    }
  }
  // A text made only of apostrophes ends up empty, since both searches then find nothing.
  const auto cut_apostrophes = [](std::string& s, bool front) {
    if (front) s.erase(0, s.find_first_not_of('\''));
    const auto last = s.find_last_not_of('\'');
    s.erase(last == std::string::npos ? 0 : last + 1);
  };
  cut_apostrophes(replaced, true);
  replaced = util::trim_unicode(replaced);
  // Blanks can hide more apostrophes, hence the second round: "go away ! !" becomes "go away ' '",
  // then "go away '" after the first cut and trim, and "go away" at the end.
  cut_apostrophes(replaced, false);
  return util::trim_unicode(replaced);
}

bool is_go_away(std::string_view question) {
  const auto text = normalize_go_away(question);
  return std::any_of(kGoAway.begin(), kGoAway.end(), [&](std::string_view phrase) {
    return text.compare(0, phrase.size(), phrase) == 0 && text.size() <= phrase.size() + kGoAwaySlack;
  });
}

bool question_needs_screen(std::string_view question, bool previous_screen) {
  const auto lowered = util::decode_utf8(util::lower_unicode(question));
  std::vector<std::u32string> words;
  std::u32string current;
  for (const char32_t c : lowered) {
    if (util::is_alphanumeric(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is emptied before the next word.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  // Comes before the empty test, so a question without words also counts as a follow-up.
  if (previous_screen && words.size() < kShortQuestion) return true;
  if (words.empty()) return false;
  // Must run before folding, which would turn these into the everyday words "la" and "ou".
  if (std::any_of(words.begin(), words.end(), [](const std::u32string& w) { return w == U"là" || w == U"où"; }))
    return true;

  std::vector<std::string> folded;
  // Blanks around each word let the phrase search match whole words only.
  std::string joined = " ";
  for (const auto& word : words) {
    folded.push_back(fold_word(word));
    joined += folded.back() + " ";
  }
  for (const auto phrase : kGuidePhrases)
    if (joined.find(" " + std::string(phrase) + " ") != std::string::npos) return true;

  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto& word = folded[i];
    // Both forms are tried because some entries end in "s" themselves: "saisis" is listed, its
    // stem "saisi" is not.
    if (one_of(kScreenWords, word) || one_of(kScreenWords, stem(word))) return true;
    if (one_of(kDemonstratives, word) && i + 1 < folded.size() && !one_of(kNotOnScreen, stem(folded[i + 1])))
      return true;
  }
  return false;
}

}  // namespace velorin::shell_bridge
