/*
 * Sends a question to the brain in use and reads what comes back. choose_brain() settles the way
 * from the session token, the backend address and the developer switch; ask() then runs the local
 * claude program or posts one JSON body to the backend, with the same history and picture either
 * way. needs_screen() is a separate, smaller request that only the backend can answer.
 * parse_point() works on a finished answer and splits off its pointing tag, with read_number()
 * deciding what counts as a coordinate.
 */
#include "brain/ask.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "account.h"
#include "backend.h"
#include "brain/claude_cli.h"
#include "brain/conversations.h"
#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "log.h"
#include "platform/env.h"
#include "http/http_agent.h"
#include "util/base64.h"
#include "util/text.h"

namespace velorin::brain {
namespace {

using json = nlohmann::json;

bool developer_switch() {
  // Presence is what counts: an empty value switches it on too.
  return platform::env_var("VELORIN_DEV").has_value();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An optional sign, then decimal digits with at most one point (an exponent may
// follow), or inf, infinity or nan in any case. Nothing else.
std::optional<double> read_number(std::string_view part) {
  std::string_view body = part;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const auto word = lower_ascii(body);
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  bool point = false;
  // Stops at the first character that is neither a digit nor the first point. ".5" and "5." pass,
  // "." has no digit and is refused, and "1.2.3" stops at the second point, which starts no
  // exponent.
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    if (j >= body.size()) return std::nullopt;
    for (; j < body.size(); ++j) {
      if (body[j] < '0' || body[j] > '9') return std::nullopt;
    }
  }
  // std::from_chars takes no leading plus, which is why the sign was removed above and is applied
  // again at the end. It also ignores the locale, so the decimal mark is the point on every
  // system.
  double value = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ptr != body.data() + body.size() && result.ec != std::errc::result_out_of_range) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the infinity or the zero the text means.
    if (const auto far = util::read_decimal(body)) value = *far;
  }
  return negative ? -value : value;
}

std::string sign_in_message() {
  return i18n::pick("Connecte-toi à ton compte Velorin : " + i18n::menu_way(true) + " → Mon compte",
                    "Sign in to your Velorin account: " + i18n::menu_way(false) + " → My account");
}


}  // namespace

// The missing address is tested first: with VELORIN_BACKEND_URL set but empty, the developer brain
// is used even with a token and without the switch.
BrainKind choose_brain() {
  const auto token = account::session_token();
  const auto base = backend::base_url();
  if (!base) return BrainKind::developer;
  if (token) return BrainKind::backend;
  return developer_switch() ? BrainKind::developer : BrainKind::none;
}

std::string brain_name() {
  switch (choose_brain()) {
    case BrainKind::backend: return "backend";
    case BrainKind::developer: return "claude -p";
    case BrainKind::none: break;
  }
  return "aucun (non connecté)";
}

Answer ask(const std::string& question, const std::optional<Screenshot>& screenshot,
           const std::pair<std::uint64_t, std::string>& conversation, const PartialCallback& partial) {
  std::optional<std::string> jpeg;
  if (screenshot) {
    std::ifstream in(screenshot->jpeg, std::ios::binary);
    std::string bytes;
    // In blocks: a character at a time through the stream costs more than the encoding.
    char block[64 * 1024];
    while (in && (in.read(block, sizeof block), in.gcount() > 0)) bytes.append(block, static_cast<std::size_t>(in.gcount()));
    // Reaching the end of the file sets the stream's fail bit too, so only a file that did not
    // open or a real read error counts as a failure.
    if (!in.is_open() || in.bad()) {
      const std::string why = std::strerror(errno);
      return util::fail(i18n::pick("capture illisible : ", "unreadable screenshot: ") + why);
    }
    jpeg = std::move(bytes);
  }
  const auto past = history();
  const auto token = account::session_token();
  const auto base = backend::base_url();
  const auto kind = choose_brain();
  if (kind == BrainKind::none) return util::fail(sign_in_message());
  // choose_brain() reads the token and the address again, so its verdict may not match the copies
  // held here. Testing both copies is what allows them to be dereferenced below.
  if (kind == BrainKind::developer || !token || !base) {
    std::optional<ClaudeScreenshot> shot;
    if (jpeg) shot = ClaudeScreenshot{util::base64_encode(*jpeg), screenshot->width, screenshot->height};
    return ask_claude_cli(question, shot, past, partial);
  }

  // Written by hand, keys in alphabetical order as every JSON of the program: the
  // picture's base64 goes straight into the text, since as a JSON string it would be
  // copied and checked for characters to escape, and base64 has none.
  const json conversation_value = {{"id", std::to_string(conversation.first)}, {"title", conversation.second}};
  std::string body = "{\"conversation\":" + conversation_value.dump();
  if (jpeg) body += ",\"height\":" + std::to_string(screenshot->height);
  body += ",\"history\":" + history_json(past).dump();
  if (jpeg) {
    // Base64 makes four characters of three bytes: 300,000 bytes need 400,000. Reserving this once
    // keeps the long text from being moved again while the picture is appended.
    body.reserve(body.size() + jpeg->size() / 3 * 4 + question.size() + 64);
    body += ",\"image\":\"";
    util::base64_append(body, *jpeg);
    body += "\"";
  }
  body += ",\"question\":" + json(question).dump();
  if (jpeg) body += ",\"width\":" + std::to_string(screenshot->width);
  body += "}";
  // The backend's answer arrives whole, so partial is not called on this way.
  auto outcome = http::http_agent().post_json_text(*base + "/ask", std::move(body), {{"Authorization", "Bearer " + *token}});
  if (!outcome.ok()) return util::fail(backend::question_error_message(outcome.failure()));
  auto reply = http::read_json(*outcome);
  if (!reply) return util::fail(backend::unreadable_reply(reply.error()));
  const json& value = *reply;
  if (value.is_object()) {
    // "text" is looked at first and wins over "error"; an empty string is still an answer. A
    // member that is not a string is passed over, down to the empty-answer failure.
    if (auto it = value.find("text"); it != value.end() && it->is_string()) return it->get<std::string>();
    if (auto it = value.find("error"); it != value.end() && it->is_string()) return util::fail(it->get<std::string>());
  }
  return util::fail(i18n::pick("réponse vide", "empty answer"));
}

// Only a boolean "screen" decides. A failed request, an unreadable reply or another type is logged
// and counts as yes; cannot_ask means that no request was sent.
ScreenNeed needs_screen(const std::string& question) {
  const auto token = account::session_token();
  const auto base = backend::base_url();
  if (!token || !base) return ScreenNeed::cannot_ask;
  const json body = {{"history", history_json(history())}, {"question", question}};
  auto outcome = http::http_agent().post_json(*base + "/needs-screen", body, {{"Authorization", "Bearer " + *token}});
  std::string failure;
  if (!outcome.ok()) {
    failure = backend::error_message(outcome.failure());
  } else if (auto reply = http::read_json(*outcome); !reply) {
    failure = reply.error();
  } else if (auto it = reply->is_object() ? reply->find("screen") : reply->end();
             it != reply->end() && it->is_boolean()) {
    return it->get<bool>() ? ScreenNeed::yes : ScreenNeed::no;
  } else {
    failure = "réponse invalide";
  }
  log::warn("needs-screen en échec, capture par défaut : " + failure);
  return ScreenNeed::yes;
}

// Reads the last tag in the answer and drops everything from it on, so an earlier tag stays in the
// text. "[POINT:1220,12,90,24:menu]" gives the position 1220,12, the size 90 by 24 and the label
// "menu"; "[POINT:none]" fails on its first number and leaves the text without a point.
PointedAnswer parse_point(std::string_view answer) {
  static constexpr std::string_view kTag = "[POINT:";
  const auto at = answer.rfind(kTag);
  if (at == std::string_view::npos) return {util::trim_unicode(answer), std::nullopt};
  PointedAnswer result{util::trim_unicode(answer.substr(0, at)), std::nullopt};
  auto body = answer.substr(at + kTag.size());
  // Without a closing bracket find() gives npos and the rest of the answer is taken as the tag, so
  // a tag cut short can still be read.
  body = body.substr(0, body.find(']'));
  // Only the first colon separates, so the label may hold others.
  const auto colon = body.find(':');
  const auto coordinates = body.substr(0, colon);
  const std::string label = colon == std::string_view::npos ? std::string() : std::string(body.substr(colon + 1));
  std::vector<double> numbers;
  std::size_t pos = 0;
  for (;;) {
    const auto comma = coordinates.find(',', pos);
    const auto part = util::trim_unicode(coordinates.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    const auto number = read_number(part);
    if (!number) return result;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  if (numbers.size() != 2 && numbers.size() != 4) return result;
  Point point{numbers[0], numbers[1], std::nullopt, label};
  // A zero, negative or nan width or height drops the size but keeps the point.
  if (numbers.size() == 4 && numbers[2] > 0 && numbers[3] > 0) point.size = std::make_pair(numbers[2], numbers[3]);
  result.point = std::move(point);
  return result;
}

}  // namespace velorin::brain
