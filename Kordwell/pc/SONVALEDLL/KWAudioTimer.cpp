/*
 * Runs a callback at a steady period on one worker thread, which sleeps on a condition variable
 * until the next deadline or until Stop sets m_Stop.
 */
#include "Kordwell/pc/SONVALEDLL/KWAudioTimer.h"

#include <chrono>

void KWAudioTimer::Start(uint32_t periodMs, std::function<void()> callback)
{
    Stop();
    m_Stop = false;
    m_Thread = std::thread([this, periodMs, callback = std::move(callback)] {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            // Each deadline follows from the last one, not from the callback's end: with a 10 ms
            // period, a 3 ms callback leaves a 7 ms wait.
            next += std::chrono::milliseconds(periodMs);
            if (m_Cond.wait_until(lock, next, [this] { return m_Stop; })) return;
            lock.unlock();
            callback();
            lock.lock();
        }
    });
}

void KWAudioTimer::Stop()
{
    if (!m_Thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Cond.notify_all();
    m_Thread.join();
}
