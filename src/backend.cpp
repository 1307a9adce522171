#include "backend.h"

#include <cstdlib>

#include "account.h"
#include "i18n/i18n.h"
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

std::string error_message(update::Failure failure) {
  if (failure.kind == update::FailureKind::status) {
    switch (failure.status) {
      case 426:
        return i18n::pick(
            "Cette version de Velorin est trop ancienne : mets-la à jour pour continuer (mon icône en bas à droite, "
            "près de l'horloge → Mettre à jour Velorin).",
            "This version of Velorin is too old: update it to carry on (my icon at the bottom right, by the clock → "
            "Update Velorin).");
      case 502:
        return i18n::pick("Claude n'a pas pu répondre : réessaie dans un instant",
                          "Claude couldn't answer: try again in a moment");
      case 503:
        return i18n::pick("Claude est très demandé en ce moment : réessaie dans un instant",
                          "Claude is very busy right now: try again in a moment");
      default:
        break;
    }
  }
  if (failure.kind == update::FailureKind::timeout) {
    return i18n::pick("le serveur Velorin met trop de temps à répondre : réessaie",
                      "the Velorin server is taking too long to answer: try again");
  }
  return std::string(i18n::pick("serveur Velorin injoignable : ", "can't reach the Velorin server: ")) +
         failure.description;
}

MeResult fetch_me() {
  const auto token = account::session_token();
  if (!token) return {std::nullopt, i18n::pick("tu n'es pas connecté", "you're not signed in")};
  const auto base = account::require_backend_url();
  if (!base.url) return {std::nullopt, base.error};
  auto outcome = update::http_agent().get(*base.url + "/me", {}, {{"Authorization", "Bearer " + *token}});
  if (!outcome.ok()) {
    if (outcome.failure.kind == update::FailureKind::status && outcome.failure.status == 401)
      return {std::nullopt, i18n::pick("session expirée : reconnecte-toi", "session expired: sign in again")};
    return {std::nullopt, error_message(std::move(outcome.failure))};
  }
  auto body = update::read_json(*outcome.reply);
  if (!body.value) return {std::nullopt, body.error};
  return {std::move(body.value), {}};
}

}  // namespace velorin::backend
