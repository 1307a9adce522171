#pragma once
// The session token, and what the user sees of the account.
#include <filesystem>
#include <optional>
#include <string>

namespace velorin::account {

// roaming data folder / "session".
std::filesystem::path session_path();

// The token, read afresh from the file at each call and trimmed; none when
// signed out. Never fails. The token is never logged or shown.
std::optional<std::string> session_token();

// Stores the token in its protected form; returns the system's error text, empty on success.
std::string store_session_token(const std::string& token);

// Signs out on this computer; every failure is ignored.
void delete_session_token();

// The base URL, or the text saying that no backend is set up.
struct BackendUrl {
  std::optional<std::string> url;
  std::string error;
};
BackendUrl require_backend_url();

// "Se connecter"/"Sign in" or "Se déconnecter"/"Sign out".
std::string session_item_label();
void refresh_session_item();

// The account line in the bubble, or the sign-in prompt when signed out.
void account_info();

// The tray's "session" item: signs out, or opens the sign-in prompt.
void toggle_session();

}  // namespace velorin::account
