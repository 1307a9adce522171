#pragma once
// Where the backend is, and what the user is told when a request to it fails.
#include <optional>
#include <string>

#include "http/http_agent.h"

namespace velorin::backend {

// The built-in backend address, used when VELORIN_BACKEND_URL is not set.
inline constexpr const char* kDefaultUrl = "https://backend.velorin-companion.app/v1";

// VELORIN_BACKEND_URL unchanged when set and not empty; none when set but empty;
// the built-in address when unset or not valid Unicode. Read at every call.
std::optional<std::string> base_url();

// The base URL, or "(aucun)", for the start line of the log.
std::string start_line_text();

// The base URL, or the text (for the bubble) saying that no backend is set up.
util::Result<std::string> require_backend_url();

// The bubble text for a failed request, in the UI language.
std::string error_message(const util::Error& failure);

// The bubble text for a reply that is not the JSON it should be: the reader's
// description, which also goes to the log.
std::string unreadable_reply(const std::string& detail);

// The same for a failed question ("/ask"), where the account's statuses (401, 402, 403,
// 429) have texts of their own.
std::string question_error_message(const util::Error& failure);

// The reply of GET "/me" for the session token (account::session_token), or the
// failure text for the bubble.
util::Result<nlohmann::json> fetch_me(const std::optional<std::string>& token);

}  // namespace velorin::backend
