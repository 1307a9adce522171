#include "machine/terminal_rules.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "desk/win/input/keys.h"
#include "machine/helpers.h"
#include "machine/target_names.h"
#include "sys/windows/apps.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin::machine {
namespace da = agent::desk_action;
namespace {

bool any_of_names(const std::vector<std::string>& parts, std::initializer_list<const char*> names) {
  return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return part == name; });
  });
}

}  // namespace

bool is_terminal_program(std::string_view program, desk::win::input::System system) {
  return desk::win::input::is_terminal_name(program, system);
}

bool runs_typed_text(std::string_view program, std::string_view title, desk::win::input::System system) {
  return is_terminal_program(program, system) || desk::win::input::is_interpreter_title(title);
}

bool is_refused_combination(std::string_view combination, desk::win::input::System system) {
  using desk::win::input::System;
  // By name first: keys the input layer does not know ("win", "super") are refused
  // whatever it would make of them.
  std::vector<std::string> parts;
  const std::string lower = util::lower_unicode(combination);
  std::size_t start = 0;
  while (start <= lower.size()) {
    const auto end = std::min(lower.find('+', start), lower.size());
    parts.push_back(util::trim_unicode(std::string_view(lower).substr(start, end - start)));
    start = end + 1;
  }
  if (any_of_names(parts, {"win", "windows", "super", "cmd", "meta"})) return true;
  // Then by the keys that would really be pressed: alt+f02 is Alt+F2.
  const auto keys = desk::win::input::parse_combination(combination);
  if (!keys) return false;  // the input layer would press nothing
  const auto has = [&](std::uint16_t key) {
    return std::any_of(keys->begin(), keys->end(), [&](const auto& part) { return part.virtual_key == key; });
  };
  const bool ctrl = has(17), shift = has(16), alt = has(18);
  if (ctrl && alt) return true;
  if (ctrl && shift && (has(27) || has(13))) return true;
  // The run-a-command boxes of Linux desktops: Alt+F2 (GNOME, KDE, Xfce, MATE), Alt+F3
  // (Xfce's app finder), Alt+Space (KRunner).
  if (system == System::linux && alt && (has(113) || has(114) || has(32))) return true;
  return false;
}

std::optional<std::string> opened_terminal(const agent::DeskAction& action) {
  const auto* open = std::get_if<da::Open>(&action);
  if (open == nullptr || is_link(open->target)) return std::nullopt;
  std::string name = last_name(util::trim_unicode(open->target));
  std::string stem = file_stem(util::path_from_utf8(name));
  if (is_terminal_program(stem)) return stem;
  if (is_terminal_program(name)) return name;
  // A command line: its program is the first word ("ghostty -e sh"), and the desktop's
  // launchers of the preferred terminal name none ("exo-open --launch TerminalEmulator").
  const std::string trimmed = util::trim_unicode(open->target);
  const std::string first = trimmed.substr(0, std::min(trimmed.find_first_of(" \t"), trimmed.size()));
  if (first != trimmed) {
    const std::string first_name = last_name(first);
    if (is_terminal_program(first_name)) return first_name;
    if (is_terminal_program(file_stem(util::path_from_utf8(first_name)))) return first_name;
  }
  if (fold_for_compare(trimmed).find("terminalemulator") != std::string::npos) return std::string("terminal");
  // An app named in words: "Windows Terminal", "GNOME Terminal", "Invite de commandes"…
  if (open->target.find_first_of("/\\") != std::string::npos) return std::nullopt;
  std::string folded = sys::windows::fold_app_name(util::trim_unicode(open->target));
  // "gnome-terminal", "xfce4_terminal": the words of a program name too.
  std::replace_if(folded.begin(), folded.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  for (const char* word : {"terminal", "console", "shell", "prompt", "invite"}) {
    if (has_word(folded, word)) return std::string("terminal");
  }
  return std::nullopt;
}

}  // namespace velorin::machine
