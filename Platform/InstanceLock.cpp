/*
 * Keeps one exclusive flock per object on a file made from folder and name. The open descriptor is
 * the lock, so m_Fd is -1 whenever nothing is held.
 */
#include "Platform/InstanceLock.h"

#include "Platform/PlatformUserData.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

InstanceLock::Result InstanceLock::Acquire(const std::string& folder, const std::string& name)
{
    Release();
    if (!MakeFolders(folder)) return Failed;
    // The name comes from the program itself; '/' is still kept out of the file name.
    std::string file = name;
    for (char& c : file)
        if (c == '/') c = '_';
    const std::string path = folder + "/" + file + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may overwrite it; EWOULDBLOCK means another open
        // descriptor holds the lock.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? AlreadyRunning : Failed;
    }
    m_Fd = fd;
    return Acquired;
}

void InstanceLock::Release()
{
    if (m_Fd >= 0) {
        ::flock(m_Fd, LOCK_UN);
        ::close(m_Fd);
        m_Fd = -1;
    }
}

}  // namespace Platform
