#pragma once
// The session token, and what the user sees of the account.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"
#include "util/wiring.h"

namespace velorin::account {

// What the account needs from the overlay, the sign-in steps and the tray.
struct Services {
  // A line in the bubble.
  std::function<void(const std::string& text)> show_text = default_show_text;
  // Opens the prompt at once with this hint and mode.
  std::function<void(const std::string& hint, const std::string& mode)> open_prompt = default_open_prompt;
  // (hint, mode) of the code prompt while an e-mail sign-in waits for its code.
  std::function<std::optional<std::pair<std::string, std::string>>()> code_prompt = [] {
    return std::optional<std::pair<std::string, std::string>>();
  };
  // Retitles the tray's sign-in / sign-out item; nothing before the tray exists.
  std::function<void(const std::string& text)> set_session_item_text = [](const std::string&) {};

  // Without a bubble or a prompt, the line and the prompt's mode go to the log.
  static void default_show_text(const std::string& text);
  static void default_open_prompt(const std::string& hint, const std::string& mode);
};
util::Wired<Services>& services();

// roaming data folder / "session".
std::filesystem::path session_path();

// The token, read afresh from the file at each call and trimmed; none when
// signed out. Never fails. The token is never logged or shown.
std::optional<std::string> session_token();

// Stores the token in its protected form; the error is the system's text.
util::Status store_session_token(const std::string& token);

// Signs out on this computer; every failure is ignored.
void delete_session_token();

// "Se connecter"/"Sign in" or "Se déconnecter"/"Sign out".
std::string session_item_label();
void refresh_session_item();

// The account line for a "/me" reply: the address ("?" when the reply has none), the
// plan and the month's usage as the reply gives it ("null" when it gives none).
std::string account_line(const nlohmann::json& me, bool french);

// The account line in the bubble, or the sign-in prompt when signed out.
void account_info();

// The tray's "session" item: signs out, or opens the sign-in prompt.
void toggle_session();

}  // namespace velorin::account
