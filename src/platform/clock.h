#pragma once
// Wall clock and sleeping.
#include <chrono>
#include <cstdint>

namespace platform {

// Current UTC time in microseconds since 1970-01-01T00:00:00Z (negative before it).
std::int64_t utc_now_micros();

// Sleeps for the duration with the most precise timer the system offers
// (a high-resolution waitable timer on Windows, falling back to a plain sleep).
void precise_sleep(std::chrono::milliseconds duration);

}  // namespace platform
