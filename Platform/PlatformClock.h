#pragma once
// Monotonic clock behind an interface, so tests can drive time by hand.
#include <cstdint>

namespace Platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Counter ticks per second (the counter's frequency).
    virtual int64_t Frequency() const = 0;
    // Current counter value.
    virtual int64_t Now() const = 0;
};

// CLOCK_MONOTONIC in nanoseconds.
class MonotonicClock final : public Clock {
public:
    int64_t Frequency() const override { return 1000000000; }
    int64_t Now() const override;
};

// A clock that only moves when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t frequency = 1000000) : m_Frequency(frequency) {}
    int64_t Frequency() const override { return m_Frequency; }
    int64_t Now() const override { return m_Now; }
    void Set(int64_t now) { m_Now = now; }
    void Advance(int64_t ticks) { m_Now += ticks; }

private:
    int64_t m_Frequency;
    int64_t m_Now = 0;
};

// The clock the engine reads; the monotonic clock unless a test installs another.
Clock& GetClock();
void SetClock(Clock* clock);  // null restores the monotonic clock

}  // namespace Platform
