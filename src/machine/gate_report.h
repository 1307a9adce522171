#pragma once
// The gate's verdicts on an answer's actions, as data: what a fresh conversation with
// automatic mode off would do with each action, without running anything.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/actions.h"
#include "machine/gate.h"

namespace velorin::machine {

// {"actions": [{"kind", "verdict": "refused", "text"} | {"kind", "verdict": "asks", "question"}
// | {"kind", "verdict": "runs"}]} in the actions' order. An Open that starts a terminal makes
// the later actions of the answer be judged against that terminal, as they would be when
// they run.
nlohmann::json gate_verdicts(std::vector<agent::DeskAction> actions, ActionContext context,
                             const GateSources& sources = {});

}  // namespace velorin::machine
