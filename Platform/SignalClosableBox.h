#pragma once
// A message box that SIGINT and SIGTERM close.
//
// SDL shows its message boxes in a child process (the window system's box, or a helper
// program) and waits for that child, retrying the wait when a signal interrupts it, so
// a box stays open through Ctrl-C. While show runs, SIGINT and SIGTERM are caught here:
// every child process that appeared since the call began is killed, which ends the
// box as if it had been dismissed, and show returns. Once show has returned, the
// handlers in place before are back, and a caught signal is raised again for a handler
// the program installed (its quit request); a default disposition is not re-raised,
// so the program goes on as the dismissed box leads it (a start-up error ends it with
// the error's code).
#include <sys/types.h>

#include <functional>
#include <set>

namespace Platform {

// The processes whose parent is the given process.
std::set<pid_t> ChildProcesses(pid_t parent);

// Runs show (a call that blocks while a box is open); true when a signal closed the box.
bool ShowClosableBySignal(const std::function<void()>& show);

}  // namespace Platform
