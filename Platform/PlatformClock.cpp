/*
 * Reads CLOCK_MONOTONIC in nanoseconds (2 s and 5 ns give 2000000005) and keeps the replaceable
 * clock pointer, which never becomes null.
 */
#include "Platform/PlatformClock.h"

#include <ctime>

namespace Platform {

int64_t MonotonicClock::Now() const
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

static MonotonicClock s_Monotonic;
static Clock* s_Clock = &s_Monotonic;

Clock& GetClock() { return *s_Clock; }
void SetClock(Clock* clock) { s_Clock = clock ? clock : &s_Monotonic; }

}  // namespace Platform
