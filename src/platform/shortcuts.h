#pragma once
// System-wide keyboard shortcuts. A shortcut text is modifier names and a key name
// joined by plus signs: "Super+Alt+Space", "Control+Alt+Shift+V" ("Super" is the
// Windows key). Registration happens on the main thread and lasts for the process.
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"
#include "util/shortcut_text.h"

namespace platform::shortcuts {

enum class State { Pressed, Released };

using Handler = std::function<void(State)>;

// Registers the shortcut; the handler runs on the main thread for each press (held
// keys do not repeat) and, where the system reports it, each release. Fails when the text
// cannot be read (malformed), when the combination is already taken (refused) or when the
// system cannot grab keys at all. (Result<void> rather than util::Status: callers include
// Xlib, whose Status macro would replace the name.)
util::Result<void> register_shortcut(const std::string& text, Handler handler);

// The parts of a shortcut text, checked but not yet tied to a system.
using Parsed = util::ShortcutParts;
// Reads the text; none when a part is unknown, repeated or the key is missing.
inline std::optional<Parsed> parse(const std::string& text) { return util::parse_shortcut(text); }

}  // namespace platform::shortcuts
