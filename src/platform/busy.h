#pragma once
// Whether the user is busy with a full-screen program or a presentation, so that the
// ghost keeps out of the way.

namespace platform {

// Windows: the user notification state says busy, a full-screen program or a
// presentation. Linux: the active window is full screen. A failed query is not busy.
bool user_busy();

}  // namespace platform
