// Frame pacer accuracy on the real clock: 5 s of empty frames at a fixed 60 fps.
// Reports the median and 99th-percentile lateness of frame starts and the CPU
// seconds spent per wall second, beside a reference schedule that sleeps with
// clock_nanosleep to each due time. The pacer's loop does what the program's main
// loop does between messages: a tick, then a wait for messages until shortly before
// the next frame is due (SDL's event queue, no window), polling the rest.
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/pc/PCApp.h"
#include "Platform/PlatformClock.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr double kSeconds = 5.0;

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void Report(benchmark::State& state, std::vector<int64_t>& lateNs, double cpu, double wall)
{
    std::sort(lateNs.begin(), lateNs.end());
    if (lateNs.empty()) return;
    state.counters["frames"] = double(lateNs.size());
    state.counters["late_median_us"] = lateNs[lateNs.size() / 2] / 1e3;
    state.counters["late_p99_us"] = lateNs[std::min(lateNs.size() - 1, lateNs.size() * 99 / 100)] / 1e3;
    state.counters["cpu_per_wall"] = cpu / wall;
}

// The application with nothing to do in a frame but note when it started.
class EmptyFrameApp : public PCApp {
public:
    std::vector<int64_t> lateNs;
    bool InitGame() override { return true; }
    void ShutdownGame() override {}
    void Update() override { lateNs.push_back(NowNs() - m_DueAtFrame); }
    int64_t m_DueAtFrame = 0;
};

void BM_PacerPolling(benchmark::State& state)
{
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        state.SkipWithError("SDL's event queue did not start");
        return;
    }
    for (auto _ : state) {
        EmptyFrameApp app;
        app.m_CounterFrequency = Platform::GetClock().Frequency();
        g_FrameRate.minRate = g_FrameRate.maxRate = 60;
        const double cpu0 = CpuSeconds();
        const int64_t start = NowNs();
        while (NowNs() - start < int64_t(kSeconds * 1e9)) {
            app.m_DueAtFrame = app.m_NextFrameDue;
            app.Tick();
            app.IdleUntilDue();
        }
        const double wall = (NowNs() - start) * 1e-9;
        app.lateNs.erase(app.lateNs.begin());  // the first frame follows the schedule's start
        Report(state, app.lateNs, CpuSeconds() - cpu0, wall);
        g_FrameRate.minRate = 30;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void BM_ReferenceNanosleep(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int64_t> lateNs;
        const int64_t period = 1000000000 / 60;
        const double cpu0 = CpuSeconds();
        const int64_t start = NowNs();
        int64_t due = start + period;
        while (due - start < int64_t(kSeconds * 1e9)) {
            timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            }
            lateNs.push_back(NowNs() - due);
            due += period;
        }
        Report(state, lateNs, CpuSeconds() - cpu0, (NowNs() - start) * 1e-9);
    }
}

}  // namespace

BENCHMARK(BM_PacerPolling)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceNanosleep)->Iterations(1)->Unit(benchmark::kMillisecond);
