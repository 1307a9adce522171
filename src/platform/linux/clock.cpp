/*
 * Reads the wall clock in microseconds and sleeps on the monotonic clock, which changes to the
 * system time do not disturb.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

std::int64_t utc_now_micros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void precise_sleep(std::chrono::milliseconds duration) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(duration.count() / 1000);
  request.tv_nsec = static_cast<long>(duration.count() % 1000) * 1'000'000;
  // Receives the time left when a signal interrupts the sleep.
  timespec remaining{};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) request = remaining;
}

}  // namespace platform
