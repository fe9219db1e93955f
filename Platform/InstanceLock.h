#pragma once
// Single-instance lock: an exclusive flock on a lock file named after the
// application's mutex name, in the user-data folder. The lock ends with the
// process or with Release, so a crashed instance never blocks the next start.
#include <string>

namespace Platform {

class InstanceLock {
public:
    enum Result { Acquired, AlreadyRunning, Failed };

    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // folder: where the lock file lives (created when missing); name: the mutex name.
    Result Acquire(const std::string& folder, const std::string& name);
    void Release();
    bool Held() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

}  // namespace Platform
