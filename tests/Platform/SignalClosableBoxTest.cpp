// A box shown in a child process (as SDL shows its message boxes) closes on SIGINT and
// SIGTERM, and the signal then reaches the handler that was in place before.
#include "Platform/SignalClosableBox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<int> s_Handled{0};
void RecordSignal(int sig) { s_Handled.store(sig); }

// Stands in for SDL's box: a child that waits until it is ended (or ends by itself after
// lifeMs), waited for with retries on interruption. Sets open once the child runs.
void ChildBox(std::atomic<pid_t>& open, int lifeMs)
{
    const pid_t child = fork();
    if (child == 0) {
        // The child keeps the handlers it inherited: a signal alone does not end it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifeMs);
        while (std::chrono::steady_clock::now() < end) usleep(10000);
        _exit(0);
    }
    open.store(child);
    while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace

TEST(SignalClosableBox, ASignalEndsTheBoxAndReachesThePreviousHandlerOnlyAfterward)
{
    struct Case {
        int sig;  // 0: no signal, the box ends by itself
        int lifeMs;
    };
    for (const Case c : {Case{SIGINT, 60000}, Case{SIGTERM, 60000}, Case{0, 200}}) {
        SCOPED_TRACE(c.sig);
        struct sigaction record {}, saved[2];
        record.sa_handler = RecordSignal;
        sigemptyset(&record.sa_mask);
        sigaction(SIGINT, &record, &saved[0]);
        sigaction(SIGTERM, &record, &saved[1]);
        s_Handled = 0;

        std::atomic<pid_t> open{0};
        int handledDuringBox = -1;
        std::thread sender([&] {
            while (!open.load()) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(100ms);
            if (c.sig) kill(getpid(), c.sig);
        });
        const auto start = std::chrono::steady_clock::now();
        const bool closed = Platform::ShowClosableBySignal([&] {
            ChildBox(open, c.lifeMs);
            handledDuringBox = s_Handled.load();
        });
        sender.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(closed, c.sig != 0);
        EXPECT_EQ(handledDuringBox, 0) << "the program's handler runs once the box is closed";
        EXPECT_EQ(s_Handled.load(), c.sig);
        EXPECT_EQ(kill(open.load(), 0), -1) << "the box's process is gone";

        // The previous handlers are back in place.
        struct sigaction now {};
        for (int sig : {SIGINT, SIGTERM}) {
            sigaction(sig, nullptr, &now);
            EXPECT_EQ(now.sa_handler, &RecordSignal);
        }
        sigaction(SIGINT, &saved[0], nullptr);
        sigaction(SIGTERM, &saved[1], nullptr);
    }
}

// While the box is open and no signal comes, the watch for signals sleeps: the program
// uses next to no processor time however long the box stays up.
TEST(SignalClosableBox, AnOpenBoxLeavesTheProgramIdle)
{
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double before = cpuMs();
    EXPECT_FALSE(Platform::ShowClosableBySignal([] { std::this_thread::sleep_for(500ms); }));
    EXPECT_LT(cpuMs() - before, 100.0) << "milliseconds of processor time while the box was open";
}
