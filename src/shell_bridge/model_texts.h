#pragma once
// The texts a question hands to the model with the user's words: the action rules, the
// form block, the password note and the text of a further step of a task.
#include <cstdint>
#include <string>
#include <vector>

#include "agent/screen.h"

namespace velorin::shell_bridge {

// French, exact.

extern const char* const kActionRules;
extern const char* const kPasswordNote;  // begins with two line feeds
std::string form_block(const std::vector<agent::ScreenElement>& elements);
bool has_field(const std::vector<agent::ScreenElement>& elements);
// [form block, two line feeds,] rules [, password note].
std::string pipeline_text(const std::vector<agent::ScreenElement>& elements, bool password_screen);

// Whether a password is on the screen: the snapshot says so, or the window title and the
// program name hold a password manager's or a credential prompt's name.
bool shows_password(const agent::ScreenSnapshot& snapshot, const std::string& program);

// The step text sent to the brain for a further step of a task.
std::string step_text(std::uint32_t step, const std::string& task, const std::string& summary);

}  // namespace velorin::shell_bridge
