/*
 * Names an action by using its variant index as a position in a table.
 */
#include "agent/actions.h"

namespace velorin::agent {

const char* kind_name(const DeskAction& action) {
  // Keep the order of DeskAction's alternatives; the assert compares only the counts.
  static constexpr const char* kNames[] = {"Open", "Folder", "Write",  "Move",    "Trash", "Setting",
                                           "Type", "Keys",   "Click", "Command", "Undo"};
  static_assert(std::variant_size_v<DeskAction> == std::size(kNames));
  return kNames[action.index()];
}

}  // namespace velorin::agent
