#include "machine/gate_report.h"

#include <nlohmann/json.hpp>

namespace velorin::machine {

nlohmann::json gate_verdicts(std::vector<agent::DeskAction> actions, ActionContext context,
                             const GateSources& sources) {
  // A fresh conversation: nothing approved yet, so nothing runs without asking.
  Approvals fresh;
  const Approvals::Key conversation = std::nullopt;
  nlohmann::json list = nlohmann::json::array();
  for (auto& action : actions) {
    const std::string kind = agent::kind_name(action);
    const auto terminal = opened_terminal(action);
    auto prepared = check_action(std::move(action), context, sources);
    if (!prepared) {
      list.push_back({{"kind", kind}, {"text", prepared.error()}, {"verdict", "refused"}});
      continue;
    }
    if (terminal) context.program = *terminal;
    if (prepared->approval_key && fresh.is_approved(conversation, *prepared->approval_key)) {
      list.push_back({{"kind", kind}, {"verdict", "runs"}});
    } else {
      list.push_back({{"kind", kind}, {"question", prepared->question}, {"verdict", "asks"}});
    }
  }
  return {{"actions", list}};
}

}  // namespace velorin::machine
