#include "lib/state.h"

namespace velorin::lib {

ManagedState& managed_state() {
  static ManagedState* state = new ManagedState();  // outlives every thread
  return *state;
}

}  // namespace velorin::lib
