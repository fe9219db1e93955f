/*
 * Keeps a flag under a mutex; sets that come before a wait merge into one.
 */
#include "Kordwell/KWAudioBase/KWAudioEvent.h"

#include <chrono>

int KWAudioEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Set = true;
    }
    m_Cond.notify_one();
    return 1;
}

bool KWAudioEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (timeoutMs == kInfinite)
        m_Cond.wait(lock, [this] { return m_Set; });
    else if (!m_Cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_Set; }))
        return false;
    // Cleared under the lock, so one set releases one wait.
    m_Set = false;
    return true;
}
