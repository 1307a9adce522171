/*
 * Keeps the sign-in token in one protected file and takes that file as the record of being signed
 * in: the menu label, the account line and the tray toggle each read it again instead of holding a
 * copy. The toggle signs out when there is a token and otherwise hands over to the account line,
 * which opens a sign-in prompt. Bubble, prompt and tray are reached through the wired services.
 */
#include "account.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "backend.h"
#include "i18n/i18n.h"
#include "log.h"
#include "paths.h"
#include "platform/protect.h"
#include "http/http_agent.h"
#include "util/text.h"
#include "util/utf.h"

namespace velorin::account {

void Services::default_show_text(const std::string& text) { log::info("bulle (pas d'affichage) : " + text); }
void Services::default_open_prompt(const std::string&, const std::string& mode) {
  log::info("invite (pas d'affichage) : " + mode);
}

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

std::filesystem::path session_path() { return paths::roaming_dir() / "session"; }

std::optional<std::string> session_token() {
  std::ifstream in(session_path(), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // A plain file written by an earlier version is still accepted.
  std::string text = platform::unprotect_for_user(stored).value_or(stored);
  // Bytes that could not be unprotected arrive here unchanged through the fallback; when they are
  // not text, the user counts as signed out.
  if (!util::is_valid_utf8(text)) return std::nullopt;
  text = util::trim_unicode(text);
  if (text.empty()) return std::nullopt;
  return text;
}

util::Status store_session_token(const std::string& token) {
  const auto sealed = platform::protect_for_user(token);
  // Nothing is written when sealing fails, so a session file already there stays as it was.
  if (!sealed) return sealed.failure();
  return paths::save_private(session_path(), *sealed);
}

void delete_session_token() {
  // With the error code, a failed removal does not throw.
  std::error_code ec;
  std::filesystem::remove(session_path(), ec);
}

std::string session_item_label() {
  return session_token() ? i18n::pick("Se déconnecter", "Sign out") : i18n::pick("Se connecter", "Sign in");
}

void refresh_session_item() { services().get().set_session_item_text(session_item_label()); }

// For example, {"plan":"pro","used":12,"limit":300} in English gives "Signed in: ?. Velorin Pro
// plan, 12 of 300 questions used this month."
std::string account_line(const nlohmann::json& me, bool french) {
  // The pointer leads into the reply itself; a reply that is not an object looks the same as one
  // without the key.
  const auto field = [&](const char* key) -> const nlohmann::json* {
    if (!me.is_object()) return nullptr;
    const auto it = me.find(key);
    return it == me.end() ? nullptr : &*it;
  };
  const auto* email = field("email");
  const auto* plan = field("plan");
  const auto* used = field("used");
  const auto* limit = field("limit");
  const std::string address = email && email->is_string() ? email->get<std::string>() : "?";
  // A missing plan, or one other than the string "pro", is shown as the free one.
  const std::string plan_label = plan && plan->is_string() && plan->get<std::string>() == "pro"
                                     ? "Velorin Pro"
                                     : (french ? "gratuite" : "Free");
  // Whatever the reply holds there, as compact JSON ("null" when it is missing).
  const std::string used_text = used ? used->dump() : "null";
  const std::string limit_text = limit ? limit->dump() : "null";
  const std::string line =
      french ? "Connecté : " + address + ". Offre " + plan_label + ", " + used_text + " question(s) sur " + limit_text +
                   " ce mois-ci."
             : "Signed in: " + address + ". " + plan_label + " plan, " + used_text + " of " + limit_text +
                   " questions used this month.";
  return line;
}

void account_info() {
  const auto h = services().get();
  if (!session_token()) {
    // A sign-in already waiting for its code resumes there instead of asking for the e-mail again.
    if (const auto prompt = h.code_prompt()) {
      h.open_prompt(prompt->first, prompt->second);
    } else {
      h.open_prompt(i18n::pick("Ton e-mail pour te connecter à Velorin…", "Your e-mail to sign in to Velorin…"),
                    "login-email");
    }
    return;
  }
  const auto me = backend::fetch_me(session_token());
  if (!me) {
    log::warn("compte : " + me.error());
    h.show_text(me.error());
    return;
  }
  h.show_text(account_line(*me, i18n::is_french()));
}

void toggle_session() {
  if (!session_token()) {
    account_info();
    return;
  }
  log::info("déconnexion du compte");
  // Read before the file is deleted, because the request carries it in its header.
  const auto token = session_token();
  const auto base = backend::require_backend_url();
  if (token && base) {
    // Sign-out is local first: whatever the backend says, this computer forgets the session.
    (void)http::http_agent().post_empty(*base + "/api/auth/sign-out", {{"Authorization", "Bearer " + *token}});
  }
  // Must come before the refresh, which works out the label from the file.
  delete_session_token();
  refresh_session_item();
  services().get().show_text(i18n::pick("Tu es déconnecté.", "You're signed out."));
}

}  // namespace velorin::account
