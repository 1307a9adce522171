#pragma once
// One process-wide X connection for queries made from any thread (monitors, cursor).
#include <X11/Xlib.h>

#include <mutex>
#include <vector>

namespace platform::x11 {

// The shared query connection, opened on first use; null without a display.
// Hold the returned lock while using it.
Display* query_display(std::unique_lock<std::mutex>& lock);

// Errors on the query connection (a window that vanished while it was read) are
// ignored; errors on any other connection go to the handler that was installed before.
void tolerate_query_errors();

// The 32-bit items of a window property (atoms, window ids); empty when it cannot be read.
std::vector<unsigned long> read_property32(Display* display, Window window, const char* property, Atom type);

}  // namespace platform::x11
