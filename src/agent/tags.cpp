/*
 * Turns a model's answer into plain text plus the actions, moods, memories and form steps its
 * bracket tags ask for. The passes share one loop, scan, which finds bracket pairs and lets a
 * handler decide for each whether it is a known tag, where reading resumes and whether the rest is
 * dropped. Handlers append to the result they capture, so lists come out in tag order.
 * read_answer_tags chains the passes, feeding each the text left by the one before.
 */
#include "agent/tags.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "util/fold.h"
#include "util/text.h"

namespace velorin::agent {
namespace {

using util::trim_unicode;

// What one pass does with the content of one bracket pair.
struct TagOutcome {
  bool recognised = false;
  // Where scanning goes on, as an offset into the whole text; npos: the rest is dropped.
  // Unset (0) means right after the closing bracket.
  std::size_t resume = 0;
  bool drop_rest = false;
};

using TagHandler = std::function<TagOutcome(std::string_view content, std::string_view whole, std::size_t after_close)>;

// The scan shared by the passes: text outside brackets and unknown bracketed text are
// copied; a recognised tag is left out.
std::string scan(std::string_view text, const TagHandler& handle) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto open = text.find('[', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    // The first ']' closes the tag and brackets do not nest: "[a [SUITE]" is read as the content
    // "a [SUITE", which is unknown, so it is copied whole.
    const auto close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    const auto content = text.substr(open + 1, close - open - 1);
    const TagOutcome outcome = handle(content, text, close + 1);
    if (!outcome.recognised) {
      out.append(text.substr(open, close + 1 - open));
      pos = close + 1;
      continue;
    }
    if (outcome.drop_rest) break;
    // Zero can mean unset because a position after a tag is always above 0.
    pos = outcome.resume != 0 ? outcome.resume : close + 1;
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The rest of a tag after its name, when the content begins with that name.
std::optional<std::string_view> after(std::string_view content, std::string_view name) {
  // The comparison is case-sensitive, and callers include the colon in the name where the tag has
  // one.
  if (!starts_with(content, name)) return std::nullopt;
  return content.substr(name.size());
}

// A decimal number as a standard parser reads it (sign, fraction, exponent); infinities
// and NaN are not coordinates.
std::optional<double> read_coordinate(std::string_view piece) {
  // std::from_chars takes no leading plus, so it is removed by hand; the second test keeps "+-5"
  // from being read as -5.
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    if (!piece.empty() && (piece.front() == '-' || piece.front() == '+')) return std::nullopt;
  }
  if (piece.empty()) return std::nullopt;
  double value = 0;
  const auto* first = piece.data();
  const auto* last = piece.data() + piece.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // ptr must reach the end, so "12px" is refused; from_chars does accept "inf" and "nan", hence
  // the finite test.
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Body of a tag with a closing twin ([ECRIRE:…]…[/ECRIRE]); none when the closing tag
// is missing.
std::optional<std::pair<std::string_view, std::size_t>> body_until(std::string_view whole, std::size_t from,
                                                                   std::string_view closing) {
  // The first closing tag found ends the body. The offset returned counts from the start of whole,
  // just past that tag, and serves as resume in scan.
  const auto end = whole.find(closing, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(whole.substr(from, end - from), end + closing.size());
}

// Only '\n' goes: "\n  a\n" gives "  a", so indentation on the first line survives.
std::string_view strip_line_feeds(std::string_view body) {
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  return body;
}

}  // namespace

// A known tag is removed from the text even when its content is malformed and yields no action.
ActionScan scan_action_tags(std::string_view answer) {
  ActionScan result;
  namespace da = desk_action;
  const auto removed = TagOutcome{true, 0, false};
  result.text = scan(answer, [&](std::string_view content, std::string_view whole, std::size_t after_close) {
    if (const auto rest = after(content, "ECRIRE:")) {
      const auto body = body_until(whole, after_close, "[/ECRIRE]");
      // Without the closing tag everything from the opening tag on is dropped, later tags
      // included, so half a body never shows as answer text.
      if (!body) return TagOutcome{true, 0, true};
      result.actions.emplace_back(da::Write{trim_unicode(*rest), std::string(strip_line_feeds(body->first))});
      return TagOutcome{true, body->second, false};
    }
    // Names without a colon must match exactly: "[SUITE ]" is unknown here and stays in the text.
    if (content == "SUITE") {
      result.continue_task = true;
      return removed;
    }
    if (content == "ANNULER") {
      result.actions.emplace_back(da::Undo{});
      return removed;
    }
    if (content == "COMMANDE") {
      const auto body = body_until(whole, after_close, "[/COMMANDE]");
      if (!body) return TagOutcome{true, 0, true};
      // Trimmed at both ends, whereas the body of [ECRIRE:] loses only its outer line feeds.
      result.actions.emplace_back(da::Command{trim_unicode(body->first)});
      return TagOutcome{true, body->second, false};
    }
    if (const auto rest = after(content, "OUVRIR:")) {
      result.actions.emplace_back(da::Open{trim_unicode(*rest)});
      return removed;
    }
    if (const auto rest = after(content, "DOSSIER:")) {
      result.actions.emplace_back(da::Folder{trim_unicode(*rest)});
      return removed;
    }
    if (const auto rest = after(content, "DEPLACER:")) {
      // The first bar separates the two parts; with no bar the tag vanishes without an action.
      const auto bar = rest->find('|');
      if (bar != std::string_view::npos)
        result.actions.emplace_back(da::Move{trim_unicode(rest->substr(0, bar)), trim_unicode(rest->substr(bar + 1))});
      return removed;
    }
    if (const auto rest = after(content, "CORBEILLE:")) {
      result.actions.emplace_back(da::Trash{trim_unicode(*rest)});
      return removed;
    }
    if (const auto rest = after(content, "REGLER:")) {
      const std::string words = trim_unicode(*rest);
      const auto first = words.find(' ');
      // Two spaces split three parts, the last keeping its own spaces: "a b c d" gives "a", "b"
      // and "c d". With fewer than three words there is no action.
      const auto second = first == std::string::npos ? std::string::npos : words.find(' ', first + 1);
      if (second != std::string::npos)
        result.actions.emplace_back(da::Setting{words.substr(0, first), words.substr(first + 1, second - first - 1),
                                                trim_unicode(std::string_view(words).substr(second + 1))});
      return removed;
    }
    if (const auto rest = after(content, "TAPER:")) {
      // Not trimmed, unlike the neighbouring tags, so leading and trailing spaces are part of the
      // text to type.
      result.actions.emplace_back(da::Type{std::string(*rest)});
      return removed;
    }
    if (const auto rest = after(content, "TOUCHES:")) {
      result.actions.emplace_back(da::Keys{trim_unicode(*rest)});
      return removed;
    }
    if (const auto rest = after(content, "CLIC:")) {
      // "10,20:OK" splits at the first colon into the coordinates "10,20" and the label "OK";
      // without a colon substr takes the whole rest and the label is empty.
      const auto colon = rest->find(':');
      const auto coordinates = rest->substr(0, colon);
      const std::string label = colon == std::string_view::npos ? std::string() : trim_unicode(rest->substr(colon + 1));
      std::vector<double> numbers;
      std::size_t pos = 0;
      for (;;) {
        const auto comma = coordinates.find(',', pos);
        const auto piece = trim_unicode(coordinates.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
        if (const auto number = read_coordinate(piece)) numbers.push_back(*number);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
      }
      if (numbers.size() == 2) result.actions.emplace_back(da::Click{label, numbers[0], numbers[1]});
      return removed;
    }
    return TagOutcome{};
  });
  return result;
}

std::optional<std::string> mood_word(std::string_view spelled) {
  const std::string folded = util::fold_text(trim_unicode(spelled));
  // The folded input is compared with kMoods as it stands, so its entries must be written in
  // folded form.
  for (const auto mood : kMoods)
    if (folded == mood) return std::string(mood);
  return std::nullopt;
}

MoodScan scan_mood_tags(std::string_view text) {
  MoodScan result;
  const std::string scanned = scan(text, [&](std::string_view content, std::string_view, std::size_t) {
    if (const auto rest = after(content, "HUMEUR:")) {
      if (auto mood = mood_word(*rest)) result.mood = std::move(mood);
      return TagOutcome{true, 0, false};
    }
    if (const auto rest = after(content, "RETENIR:")) {
      result.keep.push_back(trim_unicode(*rest));
      return TagOutcome{true, 0, false};
    }
    if (const auto rest = after(content, "OUBLIER:")) {
      result.forget.push_back(trim_unicode(*rest));
      return TagOutcome{true, 0, false};
    }
    return TagOutcome{};
  });
  // Runs of spaces left where tags were become one space; line breaks stay.
  std::string squeezed;
  squeezed.reserve(scanned.size());
  std::size_t pos = 0;
  // pos may equal the size after a trailing space; substr then gives an empty piece, which is
  // skipped. "a  b" splits into "a", "" and "b" and comes out as "a b".
  while (pos <= scanned.size()) {
    const auto space = scanned.find(' ', pos);
    const auto piece = std::string_view(scanned).substr(pos, space == std::string::npos ? space : space - pos);
    if (!piece.empty()) {
      if (!squeezed.empty()) squeezed.push_back(' ');
      squeezed.append(piece);
    }
    if (space == std::string::npos) break;
    pos = space + 1;
  }
  result.text = trim_unicode(squeezed);
  return result;
}

FormScan scan_form_tags(std::string_view text) {
  FormScan result;
  result.text = scan(text, [&](std::string_view content, std::string_view, std::size_t) {
    if (const auto rest = after(content, "REMPLIR:")) {
      // Only the first colon splits, so "3:12:30" is id "3" and text "12:30". The text is not
      // trimmed.
      const auto colon = rest->find(':');
      if (colon != std::string_view::npos)
        result.steps.emplace_back(form_action::Fill{trim_unicode(rest->substr(0, colon)), std::string(rest->substr(colon + 1))});
      return TagOutcome{true, 0, false};
    }
    if (const auto rest = after(content, "CLIQUER:")) {
      result.steps.emplace_back(form_action::Click{trim_unicode(*rest)});
      return TagOutcome{true, 0, false};
    }
    return TagOutcome{};
  });
  return result;
}

std::string one_line(std::string_view text) {
  const auto points = util::decode_utf8(text);
  std::u32string out;
  out.reserve(points.size());
  bool pending_space = false;
  for (const char32_t c : points) {
    if (util::is_white_space(c)) {
      // The space is written only when another character follows, so trailing white space
      // disappears; the test on out drops leading white space.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return util::encode_utf8(out);
}

// The order matters: pass 1 removes the bodies of [ECRIRE:] and [COMMANDE], so tags inside them
// never reach the later passes, and pass 2 squeezes spaces before the fill texts are read.
AnswerTags read_answer_tags(std::string_view answer) {
  AnswerTags tags;
  auto actions = scan_action_tags(answer);
  tags.actions = std::move(actions.actions);
  tags.continue_task = actions.continue_task;
  auto moods = scan_mood_tags(actions.text);
  tags.mood = std::move(moods.mood);
  tags.keep = std::move(moods.keep);
  tags.forget = std::move(moods.forget);
  auto forms = scan_form_tags(moods.text);
  tags.steps = std::move(forms.steps);
  tags.text = one_line(forms.text);
  return tags;
}

}  // namespace velorin::agent
