#pragma once
// The user's deny list "refus.txt" in the roaming folder: what the program never does,
// even after a yes. Read at every check, so an edit counts at once.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/actions.h"
#include "sys/windows/apps.h"
#include "util/result.h"

namespace velorin::machine {

struct DenyRule {
  std::string line;   // the whole trimmed line, as the user wrote it
  std::string kind;   // chemin, appli, lien, reglage, commande or touches
  std::string value;  // never empty
};

std::filesystem::path deny_list_path();
// The rules of a deny-list text, in file order (lines of other kinds are kept and match nothing).
std::vector<DenyRule> parse_deny_list(std::string_view text);
// The rules of the file, read now; none when it is missing, unreadable or not UTF-8.
std::vector<DenyRule> read_deny_list();
// The installed apps, asked for at most once, and only when an "appli" rule needs them.
using AppList = std::function<std::vector<sys::windows::StartApp>()>;
// The first rule that refuses the action.
std::optional<DenyRule> matching_rule(const std::vector<DenyRule>& rules, const agent::DeskAction& action,
                                      const AppList& apps);
// Whether a "chemin" rule's value (only "~/…" counts) covers the action's path, judged
// both as written and as the file system will really use it, without regard to case.
bool path_rule_matches(std::string_view value, std::string_view action_path);
// The comment header that a new deny list starts with, in the UI language.
std::string deny_list_header();
std::string deny_list_header(bool french);
// Creates the deny list with its header when it is missing, and gives its path (the
// tray's deny-list item opens it); the error text when it cannot be created.
util::Result<std::filesystem::path> ensure_deny_list();
util::Result<std::filesystem::path> ensure_deny_list(bool french);

}  // namespace velorin::machine
