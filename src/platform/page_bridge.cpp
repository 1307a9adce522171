/*
 * Translates between the pages' JSON messages and the program's values. A call is checked for size
 * and depth before it is parsed, and replies and events are built as JSON values and then written
 * out, so quotes in a text cannot break a message.
 */
#include "platform/page_bridge.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "util/json_strict.h"

namespace platform::page_bridge {

util::Result<Call> parse_call(std::string_view text) {
  if (text.size() > app::kMaxCallBytes || !util::json_depth_within(text, app::kMaxCallDepth))
    return util::fail("call too large or too deeply nested", util::ErrorKind::too_large);
  const auto message = nlohmann::json::parse(text, nullptr, false);
  const auto malformed = [] { return util::fail("malformed call", util::ErrorKind::malformed); };
  if (message.is_discarded() || !message.is_object()) return malformed();
  const auto id = message.find("id");
  const auto cmd = message.find("cmd");
  // An id of 7 passes while 7.0 or "7" does not, since the reply carries it back as an integer.
  if (id == message.end() || !id->is_number_integer() || cmd == message.end() || !cmd->is_string()) return malformed();
  Call call;
  call.id = id->get<std::int64_t>();
  call.command = cmd->get<std::string>();
  const auto args = message.find("args");
  // An explicit null is not absent: it arrives as the text null.
  call.arguments = args == message.end() ? "{}" : args->dump();
  return call;
}

std::string reply_message(std::int64_t id, bool ok, const std::string& json_or_error) {
  nlohmann::json reply{{"id", id}, {"ok", ok}};
  if (ok) {
    auto result = nlohmann::json::parse(json_or_error, nullptr, false);
    if (result.is_discarded()) {
      reply["ok"] = false;
      reply["error"] = "invalid result";
    } else {
      reply["result"] = std::move(result);
    }
  } else {
    reply["error"] = json_or_error;
  }
  // Invalid UTF-8 in an error text becomes a replacement character here; the default handling
  // would throw.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> event_message(const std::string& event, const std::string& payload_json) {
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return std::nullopt;
  return nlohmann::json{{"event", event}, {"payload", std::move(payload)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform::page_bridge
