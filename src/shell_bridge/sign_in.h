#pragma once
// Signing in with a one-time code sent by e-mail, in two prompt steps.
#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/wiring.h"

namespace velorin::shell_bridge {

inline constexpr std::chrono::seconds kSignInLifetime{600};

// Where the sign-in steps speak to the user. The defaults are the program's own (the
// bubble and the desk's prompt, both below this module), so lib::wire installs nothing
// here; tests put recorders in.
struct SignInServices {
  std::function<void(const std::string& text)> show_text = default_show_text;
  std::function<void(const std::string& hint, const std::string& mode)> open_prompt = default_open_prompt;
  // The prompt the ask shortcut opens next; empty texts clear it.
  std::function<void(const std::string& hint, const std::string& mode)> set_pending_prompt =
      default_set_pending_prompt;

  static void default_show_text(const std::string& text);
  static void default_open_prompt(const std::string& hint, const std::string& mode);
  static void default_set_pending_prompt(const std::string& hint, const std::string& mode);
};
util::Wired<SignInServices>& sign_in_services();

// mode "login-email": the text is the address; mode "login-code:<address>": the
// text is the code. Any other mode is logged and otherwise ignored. Tells the user itself.
void sign_in(const std::string& mode, const std::string& text);

// The pending address while the sign-in still counts (younger than 600 s).
std::optional<std::string> pending_sign_in_email();

// Marks the paste reminder as shown; true when it was not shown before and the
// sign-in still counts (the caller then shows it).
bool note_code_prompt_closed();

// (hint, mode) of the code prompt while a sign-in is pending and nobody is signed in.
std::optional<std::pair<std::string, std::string>> code_prompt();

// Ends a pending sign-in and clears the remembered prompt.
void reset_sign_in();

// The pending sign-in's address when a typed question is to be taken as its code
// (4 to 10 ASCII digits grouped only by white space or hyphens, nobody signed in).
std::optional<std::string> code_sign_in_email(std::string_view text);

std::string digits_only(std::string_view text);
std::string mask_email(std::string_view address);

// For tests: the age of the pending one.
void age_pending_sign_in_for_tests(std::chrono::milliseconds by);

}  // namespace velorin::shell_bridge
