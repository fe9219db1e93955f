#pragma once
// Millisecond time of the audio library, behind an interface so tests can step it.
#include <atomic>
#include <cstdint>

class KWAudioClock {
public:
    virtual ~KWAudioClock() = default;
    // Milliseconds since an arbitrary start; wraps after 2^32 ms.
    virtual uint32_t NowMs() const = 0;
};

// The monotonic clock of the system.
class KWAudioSteadyClock final : public KWAudioClock {
public:
    uint32_t NowMs() const override;
};

// A clock that moves only when told to. Safe to read from other threads.
class KWAudioManualClock final : public KWAudioClock {
public:
    explicit KWAudioManualClock(uint32_t start = 1000) : m_Now(start) {}
    uint32_t NowMs() const override { return m_Now.load(std::memory_order_relaxed); }
    void Set(uint32_t ms) { m_Now.store(ms, std::memory_order_relaxed); }
    void Advance(uint32_t ms) { m_Now.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_Now;
};

// The clock the library's threads use.
KWAudioClock& KWAudioSystemClock();
