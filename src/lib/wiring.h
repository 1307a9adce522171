#pragma once
// The one place that knows which module serves which: lib::wire installs the services
// of every module (see util/wiring.h for how a module declares what it needs).
namespace velorin::lib {

// Installs every module's services. Called once by lib::run before the event loop
// starts, so that no thread of the program ever sees the defaults.
void wire();

}  // namespace velorin::lib
