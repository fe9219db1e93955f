/*
 * Lets SIGINT or SIGTERM end a blocking message box. While show runs on the calling thread,
 * OnSignal records the signal and wakes a watcher thread through a pipe, and the watcher kills the
 * child processes that were not there before. Afterwards the earlier handlers return and may
 * receive the signal. The flag and the pipe are shared by the whole process, so two calls must not
 * overlap.
 */
#include "Platform/SignalClosableBox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace Platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
volatile sig_atomic_t s_Caught = 0;
int s_Wake[2] = {-1, -1};

void OnSignal(int sig)
{
    // The handler can interrupt code that is about to read errno, so write's effect on it is
    // undone.
    const int saved = errno;
    if (s_Caught == 0) s_Caught = sig;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(s_Wake[1], &byte, 1);
    errno = saved;
}

bool IsHandler(const struct sigaction& action)
{
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

}  // namespace

// From each process's status line: the parent follows the state after the closing
// parenthesis of the name.
std::set<pid_t> ChildProcesses(pid_t parent)
{
    std::set<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        char path[64], line[512];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, line, sizeof line - 1);
        close(fd);
        if (n <= 0) continue;
        line[n] = '\0';
        // The name can itself hold spaces and parentheses, so the last ')' is sought: "12 (a) b) S
        // 7" gives state S and parent 7.
        const char* name = std::strrchr(line, ')');
        char state;
        int ppid;
        if (name && std::sscanf(name + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.insert(pid_t(pid));
    }
    closedir(proc);
    return children;
}

bool ShowClosableBySignal(const std::function<void()>& show)
{
    // Non-blocking ends keep the handler from stalling on a full pipe and let the watcher's drain
    // loop stop once it is empty.
    if (pipe2(s_Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        show();
        return false;
    }
    s_Caught = 0;
    // Taken before show, so that children the program already had are spared.
    const std::set<pid_t> before = ChildProcesses(getpid());
    struct sigaction previous[2];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &previous[i]);

    // Once a signal has come, every new child is killed until show returns (the box may
    // fall back to a second way of showing itself after the first one is killed).
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        pollfd wake{s_Wake[0], POLLIN, 0};
        while (!done.load()) {
            // The timeout brings a new scan after a signal even when no further byte arrives,
            // which catches a child started later.
            poll(&wake, 1, 50);
            char drain[16];
            while (read(s_Wake[0], drain, sizeof drain) > 0) {
            }
            if (!s_Caught) continue;
            for (pid_t child : ChildProcesses(getpid()))
                if (!before.count(child)) kill(child, SIGKILL);
        }
    });
    show();
    // Set before the byte is written, so the woken watcher finds it true and leaves its loop.
    done.store(true);
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(s_Wake[1], &byte, 1);
    watcher.join();

    // The handlers go back before the pipe closes, so OnSignal no longer writes to a closed
    // descriptor.
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    close(s_Wake[0]);
    close(s_Wake[1]);
    s_Wake[0] = s_Wake[1] = -1;
    const int caught = s_Caught;
    if (caught) {
        const int i = caught == kSignals[0] ? 0 : 1;
        // Raised only for a real handler: under the default action the signal would end the
        // process here.
        if (IsHandler(previous[i])) raise(caught);
    }
    return caught != 0;
}

}  // namespace Platform
