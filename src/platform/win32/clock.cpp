/*
 * Reads the system clock as microseconds since the Unix epoch, and sleeps on a waitable timer with
 * Sleep as the last resort.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

std::int64_t utc_now_micros() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // FILETIME counts 100 ns since 1601-01-01.
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
  // Ten ticks make one microsecond: 10,000,000 ticks past the epoch give 1,000,000.
  return (ticks - kUnixEpochTicks) / 10;
}

void precise_sleep(std::chrono::milliseconds duration) {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  // A system that does not know the high-resolution flag refuses the first call, so an ordinary
  // timer is tried next.
  if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer != nullptr) {
    LARGE_INTEGER due{};
    // 15 ms becomes -150000; a positive value would mean an absolute time.
    due.QuadPart = -static_cast<LONGLONG>(duration.count()) * 10000;  // relative, in 100 ns
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
      CloseHandle(timer);
      return;
    }
    CloseHandle(timer);
  }
  Sleep(static_cast<DWORD>(duration.count()));
}

}  // namespace platform
