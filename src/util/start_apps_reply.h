#pragma once
// The reply of PowerShell's "Get-StartApps | ConvertTo-Json -Compress": a JSON array of
// objects with the string members "Name" and "AppID" (other members ignored).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

// (Name, AppID) pairs in the reply's order; nothing when the reply is not such an array
// (a single app printed as one object included). Only JSON white space may surround it.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_start_apps_reply(std::string_view reply);

}  // namespace util
