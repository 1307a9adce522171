/*
 * Runs the sign-in by e-mailed code: the address step asks the server for a code and remembers the
 * address, and the code step trades that code for a session token and stores it. The pending
 * sign-in sits behind one mutex and counts for a limited time. The prompt offered next is worked
 * out from it and from whether a session exists, and is posted again whenever a sign-in starts or
 * ends. A counter tells an expiry timer whether its sign-in is still the current one.
 */
#include "shell_bridge/sign_in.h"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "account.h"
#include "backend.h"
#include "companion/companion.h"
#include "desk/win/desk_command.h"
#include "i18n/i18n.h"
#include "log.h"
#include "http/http_agent.h"
#include "util/fold.h"
#include "util/text.h"
#include "util/threads.h"

namespace velorin::shell_bridge {

void SignInServices::default_show_text(const std::string& text) { companion::show_text(text); }
void SignInServices::default_open_prompt(const std::string& hint, const std::string& mode) {
  desk::win::send_command(desk_command::Prompt{hint, mode});
}
void SignInServices::default_set_pending_prompt(const std::string& hint, const std::string& mode) {
  desk::win::send_command(desk_command::PendingPrompt{hint, mode});
}

util::Wired<SignInServices>& sign_in_services() {
  static auto* wired = new util::Wired<SignInServices>(SignInServices{});  // outlives every thread
  return *wired;
}

namespace {

struct PendingSignIn {
  // Kept as it was typed; email_step trims only the copy it sends and logs, and code_step trims
  // again.
  std::string email;
  std::chrono::steady_clock::time_point started;
  // Set once the paste reminder has been claimed; a new code request starts again at false.
  bool noticed = false;
};

// Guards pending. It is not recursive, so release it before calling post_pending_prompt,
// code_prompt or pending_sign_in_email, which end up locking it themselves.
std::mutex pending_mutex;
std::optional<PendingSignIn> pending;
// Moves on at each new code request and each reset; a timer acts only if it still holds the number
// it was started with.
std::atomic<std::uint64_t> sign_in_generation{0};
bool still_counts(const PendingSignIn& p) {
  const auto age = std::chrono::steady_clock::now() - p.started;
  // The limit is exclusive: at 599 s the sign-in counts, at exactly 600 s it no longer does.
  return age < kSignInLifetime;  // a start in the future counts
}

std::string code_hint(const std::string& email) {
  return i18n::pick("Code reçu à ", "Code sent to ") + email + "…";
}

void post_pending_prompt() {
  const auto prompt = code_prompt();
  // Without a prompt to offer, two empty texts are sent, which clears the one remembered earlier.
  sign_in_services().get().set_pending_prompt(prompt ? prompt->first : std::string(),
                                             prompt ? prompt->second : std::string());
}

void email_step(const std::string& typed) {
  const auto email = util::trim_unicode(typed);
  const auto cannot_send = [&](const std::string& why) {
    sign_in_services().get().show_text(i18n::pick("Je n'ai pas pu envoyer le code : ", "I couldn't send the code: ") + why);
  };
  const auto base = backend::require_backend_url();
  if (!base) {
    // Both failures return before pending is written, so an earlier sign-in and its prompt stay as
    // they were.
    cannot_send(base.error());
    return;
  }
  auto outcome = http::http_agent().post_json(*base + "/api/auth/email-otp/send-verification-otp",
                                                {{"email", email}, {"type", "sign-in"}});
  if (!outcome.ok()) {
    const auto text = backend::error_message(outcome.failure());
    log::warn("connexion : envoi du code impossible pour " + mask_email(email) + " : " + text);
    cannot_send(text);
    return;
  }
  log::info("connexion : code demandé pour " + mask_email(email));
  {
    std::lock_guard lock(pending_mutex);
    pending = PendingSignIn{typed, std::chrono::steady_clock::now(), false};
  }
  post_pending_prompt();
  // If one request gets number 1 and a later one number 2, the first timer wakes, sees 2 and
  // leaves the newer sign-in alone.
  const auto generation = ++sign_in_generation;
  util::after("sign_in_expiry", kSignInLifetime, [generation] {
    if (sign_in_generation.load() == generation) reset_sign_in();
  });
  const auto h = sign_in_services().get();
  h.open_prompt(code_hint(typed), "login-code:" + typed);
  h.show_text(i18n::pick("Je t'ai envoyé un code à ", "I sent a code to ") + typed + ".");
}

// A header value usable as a token: visible ASCII and tabs, not blank.
bool usable_token(const std::string& value) {
  bool visible = false;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
    if (c != '\t' && c != ' ') visible = true;
  }
  // A value that is empty or holds just spaces and tabs passes the loop but is refused here.
  return visible;
}

// The session for this code, stored; else why not, in the user's language.
util::Status take_session(const std::string& email, const std::string& code) {
  const auto base = backend::require_backend_url();
  if (!base) return base.failure();
  auto outcome =
      http::http_agent().post_json(*base + "/api/auth/sign-in/email-otp", {{"email", email}, {"otp", code}});
  if (!outcome.ok()) {
    const auto status = http::failed_status(outcome.failure());
    // These statuses are told to the user as a bad or old code; other failures keep the backend's
    // own message.
    if (status == 400 || status == 401 || status == 403)
      return util::fail(i18n::pick("code incorrect ou expiré", "wrong or expired code"), util::ErrorKind::refused);
    return util::fail(backend::error_message(outcome.failure()));
  }
  const auto token = outcome->header("set-auth-token");
  // A successful reply is not enough: without a usable token in this header there is nothing to
  // store, and the sign-in fails.
  if (!token || !usable_token(*token))
    return util::fail(i18n::pick("le serveur n'a pas renvoyé de session", "the server didn't send back a session"),
                      util::ErrorKind::malformed);
  return account::store_session_token(*token);
}

void code_step(const std::string& address, const std::string& typed) {
  const auto email = util::trim_unicode(address);
  // Separators are dropped before sending, so "123 456" goes out as "123456".
  const auto taken = take_session(email, digits_only(typed));
  if (!taken) {
    log::warn("connexion au compte échouée (" + mask_email(email) + ") : " + taken.error());
    sign_in_services().get().show_text(i18n::pick("Connexion impossible : ", "Couldn't sign in: ") + taken.error());
    // The pending sign-in is left in place, so the user can try another code until it expires.
    return;
  }
  log::info("connexion au compte réussie (" + mask_email(email) + ")");
  // Done only once the token is stored; it also moves the counter on, so the expiry timer of this
  // sign-in has no effect later.
  reset_sign_in();
  account::refresh_session_item();
  account::account_info();
}

}  // namespace

void sign_in(const std::string& mode, const std::string& text) {
  if (mode == "login-email") {
    email_step(text);
  } else if (mode.size() >= 11 && mode.rfind("login-code:", 0) == 0) {
    // 11 is the length of "login-code:"; what follows it is the address, taken from the mode and
    // not from pending.
    code_step(mode.substr(11), text);
  } else {
    // A prompt whose mode nobody handles: say so rather than lose the text without a trace.
    log::warn("saisie ignorée : mode d'invite inconnu « " + mode.substr(0, mode.find(':')) + " » (" +
              std::to_string(text.size()) + " octets)");
  }
}

std::optional<std::string> pending_sign_in_email() {
  std::lock_guard lock(pending_mutex);
  // An expired entry is ignored here, not erased; the timer or reset_sign_in removes it.
  if (pending && still_counts(*pending)) return pending->email;
  return std::nullopt;
}

bool note_code_prompt_closed() {
  std::lock_guard lock(pending_mutex);
  if (!pending) return false;
  const bool first = !pending->noticed;
  // Marked even when the sign-in has expired, so for one pending sign-in at most one call returns
  // true.
  pending->noticed = true;
  return first && still_counts(*pending);
}

std::optional<std::pair<std::string, std::string>> code_prompt() {
  const auto email = pending_sign_in_email();
  if (!email || account::session_token()) return std::nullopt;
  return std::make_pair(code_hint(*email), "login-code:" + *email);
}

void reset_sign_in() {
  // Moving the counter first disarms the running timer. The prompt is posted last because it is
  // derived from pending, which must already be empty for it to be cleared.
  ++sign_in_generation;
  {
    std::lock_guard lock(pending_mutex);
    pending.reset();
  }
  post_pending_prompt();
}

std::optional<std::string> code_sign_in_email(std::string_view text) {
  const auto digits = digits_only(text).size();
  // Counts digits alone: "12 34-56" has six and goes on, while "+1234" has enough digits but is
  // refused below for its plus sign.
  if (digits < 4 || digits > 10) return std::nullopt;
  // Codes are pasted as they were mailed or typed: grouped with any Unicode space
  // (no-break and thin spaces included) or hyphens, and nothing else.
  for (const char32_t c : util::decode_utf8(util::trim_unicode(text)))
    if (!((c >= U'0' && c <= U'9') || c == U'-' || util::is_white_space(c))) return std::nullopt;
  auto email = pending_sign_in_email();
  if (!email || account::session_token()) return std::nullopt;
  return email;
}

std::string digits_only(std::string_view text) {
  std::string out;
  // Works byte by byte even on UTF-8, since the bytes of a multi-byte character never fall in the
  // range of '0' to '9'.
  for (const char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string mask_email(std::string_view address) {
  const auto trimmed = util::trim_unicode(address);
  const auto at = trimmed.find('@');
  if (at == std::string::npos) return "***";
  // "name@host" becomes "n***@host", a text starting with "@" gets "?" as its first character, and
  // one without "@" is hidden entirely.
  const std::string first = at == 0 ? "?" : util::take_chars(trimmed, 1);
  return first + "***@" + trimmed.substr(at + 1);
}

void age_pending_sign_in_for_tests(std::chrono::milliseconds by) {
  std::lock_guard lock(pending_mutex);
  // Moving the start back makes it look older; by 600 s or more, a fresh one stops counting.
  if (pending) pending->started -= by;
}

}  // namespace velorin::shell_bridge
