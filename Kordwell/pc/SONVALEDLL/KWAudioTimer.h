#pragma once
// A periodic timer on a thread of its own, in place of the multimedia timer.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class KWAudioTimer {
public:
    KWAudioTimer() = default;
    ~KWAudioTimer() { Stop(); }
    KWAudioTimer(const KWAudioTimer&) = delete;
    KWAudioTimer& operator=(const KWAudioTimer&) = delete;

    // Calls callback every periodMs until stopped; a running timer is stopped first.
    void Start(uint32_t periodMs, std::function<void()> callback);
    // Stops the timer and waits for its thread; no callback runs on return.
    void Stop();
    bool Running() const { return m_Thread.joinable(); }

private:
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_Stop = false;
};
