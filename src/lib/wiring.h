#pragma once
// The one place that knows which module serves which: lib::wire installs the services
// of every module (see util/wiring.h for how a module declares what it needs).
namespace velorin::lib {

// Installs every module's services. Called once by lib::run before the event loop
// starts, so that no thread of the program ever sees the defaults.
void wire();

// Tells the user once, in the bubble, that without a compositor the ghost cannot be
// see-through (the overlay then shows only the ghost's box and the bubble).
void tell_no_compositor();

}  // namespace velorin::lib
