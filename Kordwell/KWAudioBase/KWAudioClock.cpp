#include "Kordwell/KWAudioBase/KWAudioClock.h"

#include <time.h>

#include <new>

uint32_t KWAudioSteadyClock::NowMs() const
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

KWAudioClock& KWAudioSystemClock()
{
    // Never destroyed: the library's threads may read it while the process exits.
    alignas(KWAudioSteadyClock) static unsigned char s_Storage[sizeof(KWAudioSteadyClock)];
    static KWAudioSteadyClock* s_Clock = new (s_Storage) KWAudioSteadyClock;
    return *s_Clock;
}
