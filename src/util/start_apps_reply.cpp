/*
 * Parses the reply and copies two strings out of each object. One unfit item discards the whole
 * result instead of being skipped, while an empty array gives an empty list.
 */
#include "util/start_apps_reply.h"

#include <nlohmann/json.hpp>

namespace util {

std::optional<std::vector<std::pair<std::string, std::string>>> parse_start_apps_reply(std::string_view reply) {
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  const auto json = nlohmann::json::parse(reply.begin(), reply.end(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> apps;
  apps.reserve(json.size());
  for (const auto& item : json) {
    if (!item.is_object()) return std::nullopt;
    const auto name = item.find("Name");
    const auto id = item.find("AppID");
    if (name == item.end() || id == item.end() || !name->is_string() || !id->is_string()) return std::nullopt;
    apps.emplace_back(name->get<std::string>(), id->get<std::string>());
  }
  return apps;
}

}  // namespace util
