#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait) and clears.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class KWAudioEvent {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    // Returns 1, as the result of setting an event.
    int Set();
    // Waits until set or until the time-out passes; true when it was set.
    bool Wait(uint32_t timeoutMs = kInfinite);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_Set = false;
};
