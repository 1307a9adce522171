#include "backend.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "log.h"
#include "platform/env.h"

namespace velorin::backend {

static_assert(std::char_traits<char>::length(kDefaultUrl) == 40);

std::optional<std::string> base_url() {
  const auto value = platform::env_var("VELORIN_BACKEND_URL");
  if (!value) return std::string(kDefaultUrl);
  if (value->empty()) return std::nullopt;
  return value;
}

std::string start_line_text() { return base_url().value_or("(aucun)"); }

util::Result<std::string> require_backend_url() {
  if (auto url = base_url()) return std::move(*url);
  return util::fail(i18n::pick("le serveur Velorin n'est pas encore configuré", "the Velorin server isn't set up yet"));
}

namespace {

// Every status the backend answers with a text of its own, in one table. The account's
// statuses only mean something for a question: elsewhere they read as a plain failure.
struct StatusText {
  std::uint16_t status;
  bool questions_only;
  const char* french;
  const char* english;
};

constexpr StatusText kStatusTexts[] = {
    {401, true, "session expirée : reconnecte-toi depuis {icon} (Mon compte)",
     "session expired: sign in again from {icon} (My account)"},
    {402, true, "tes questions gratuites du mois sont épuisées : passe à Velorin Pro",
     "you've used up this month's free questions: upgrade to Velorin Pro"},
    {403, true, "Ce compte est suspendu. Écris-nous si c'est une erreur.",
     "This account is suspended. Write to us if this is a mistake."},
    {426, false,
     "Cette version de Velorin est trop ancienne : mets-la à jour pour continuer ({menu} → Mettre à jour Velorin).",
     "This version of Velorin is too old: update it to carry on ({menu} → Update Velorin)."},
    {429, true, "quota mensuel Velorin Pro atteint", "Velorin Pro monthly quota reached"},
    {502, false, "Claude n'a pas pu répondre : réessaie dans un instant",
     "Claude couldn't answer: try again in a moment"},
    {503, false, "Claude est très demandé en ce moment : réessaie dans un instant",
     "Claude is very busy right now: try again in a moment"},
};

// "{menu}" names the way to the menu on this desktop; "{icon}" is the tray icon where
// the system always has one, and the way to the menu elsewhere.
std::string with_menu_way(std::string text) {
  if (const auto at = text.find("{menu}"); at != std::string::npos) text.replace(at, 6, i18n::menu_way());
  if (const auto at = text.find("{icon}"); at != std::string::npos) {
    const bool plain = i18n::kThisDesktop == i18n::Desktop::Windows;
    text.replace(at, 6, plain ? i18n::pick("l'icône", "the icon") : i18n::menu_way());
  }
  return text;
}

// The client's description on one line, whatever the system put in it.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string message_for(const util::Error& failure, bool question) {
  log::warn("requête au serveur Velorin en échec : " + failure.text);
  if (const int code = http::failed_status(failure); code != 0) {
    for (const StatusText& row : kStatusTexts)
      if (row.status == code && (question || !row.questions_only)) return with_menu_way(i18n::pick(row.french, row.english));
    // The server was reached and answered: it is not "unreachable".
    const std::string status = std::to_string(code);
    return i18n::pick("le serveur Velorin a répondu par une erreur (" + status + ") : réessaie dans un instant",
                      "the Velorin server answered with an error (" + status + "): try again in a moment");
  }
  if (failure.kind == util::ErrorKind::timed_out) {
    return i18n::pick("le serveur Velorin met trop de temps à répondre : réessaie",
                      "the Velorin server is taking too long to answer: try again");
  }
  // The client itself refused to send the request (http:// to another machine).
  if (failure.kind == util::ErrorKind::refused && failure.text.rfind("refused: plain http", 0) == 0) {
    return i18n::pick("l'adresse du serveur Velorin n'est pas chiffrée (http) : je ne l'ai pas contacté",
                      "the Velorin server's address isn't encrypted (http): I didn't contact it");
  }
  // Everything else says what the client saw (curl's or WinHTTP's description).
  const std::string description = one_line(failure.text);
  return i18n::pick("serveur Velorin injoignable : " + description, "can't reach the Velorin server: " + description);
}

}  // namespace

std::string error_message(const util::Error& failure) { return message_for(failure, false); }

std::string unreadable_reply(const std::string& detail) {
  log::warn("réponse illisible du serveur Velorin : " + detail);
  return one_line(detail);
}

std::string question_error_message(const util::Error& failure) { return message_for(failure, true); }

util::Result<nlohmann::json> fetch_me(const std::optional<std::string>& token) {
  if (!token) return util::fail(i18n::pick("tu n'es pas connecté", "you're not signed in"));
  const auto base = require_backend_url();
  if (!base) return base.failure();
  auto outcome = http::http_agent().get(*base + "/me", {}, {{"Authorization", "Bearer " + *token}});
  if (!outcome.ok()) {
    if (http::failed_status(outcome.failure()) == 401)
      return util::fail(i18n::pick("session expirée : reconnecte-toi", "session expired: sign in again"));
    return util::fail(error_message(outcome.failure()));
  }
  auto body = http::read_json(*outcome);
  if (!body) return util::fail(unreadable_reply(body.error()));
  return std::move(body).value();
}

}  // namespace velorin::backend
