// The generated test level frame by frame on OpenGL offscreen (Mesa's software
// rasteriser): the whole program (the flow harness on the program's own display at
// 640 x 480) boots the generated data set, enters the test level (player, items,
// triggers, monster, HUD) and runs a fixed input script: the player stands for 120
// frames, then walks a loop of four legs of 150 frames each (S, A, W, D). Every frame
// is timed whole and in three parts, as the program's frame runs them: the update
// (timer, input, world, HUD), the present (the swap, which waits for the rasteriser to
// finish the previous frame, and the kept copy of it) and the draw submission (the
// windows' draw calls). There is no reference: the figures are the level's own.
//
// Counters: fps (frames over their summed wall time), the median and 99th-percentile
// frame in ms, the mean update, draw and present (wait) in ms, and the process's peak
// resident memory in MB after the run. Run it with the rasteriser's threads set in
// LP_NUM_THREADS and the process bound to cores with taskset.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keyboard scan codes of the walk.
constexpr int kLevelBenchW = 0x1a, kLevelBenchA = 0x04, kLevelBenchS = 0x16, kLevelBenchD = 0x07;

struct LevelBenchLeg {
    int frames;
    int key;  // 0: none held
};
constexpr LevelBenchLeg kLevelBenchScript[] = {
    {120, 0}, {150, kLevelBenchS}, {150, kLevelBenchA}, {150, kLevelBenchW}, {150, kLevelBenchD}};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_LevelFrames(benchmark::State& state)
{
    for (auto _ : state) {
        TestSupport::FlowHarness h;
        h.app.realDisplay = true;
        if (!h.Start() || !h.EnterLevel()) {
            state.SkipWithError("the test level was not entered on the offscreen display");
            return;
        }
        std::vector<double> frame, update, draw, wait;
        for (const LevelBenchLeg& leg : kLevelBenchScript) {
            if (leg.key) h.HoldKey(leg.key);
            for (int i = 0; i < leg.frames; ++i) {
                const Clock::time_point t0 = Clock::now();
                g_Timer.MarkFrameStart();
                g_Timer.AdvanceFrame();
                h.app.Update();
                const Clock::time_point t1 = Clock::now();
                if (g_Display) g_Display->Present();
                const Clock::time_point t2 = Clock::now();
                h.app.Render();
                const Clock::time_point t3 = Clock::now();
                update.push_back(Ms(t1 - t0));
                wait.push_back(Ms(t2 - t1));
                draw.push_back(Ms(t3 - t2));
                frame.push_back(Ms(t3 - t0));
            }
            if (leg.key) h.HoldKey(leg.key, false);
        }
        if (!g_PlayerItem) {
            state.SkipWithError("no player in the level");
            return;
        }
        double total = 0, updates = 0, draws = 0, waits = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            total += frame[i];
            updates += update[i];
            draws += draw[i];
            waits += wait[i];
        }
        const double n = double(frame.size());
        state.SetIterationTime(total / 1000.0);
        state.counters["frames"] = n;
        state.counters["fps"] = n / (total / 1000.0);
        state.counters["median_ms"] = Percentile(frame, 0.5);
        state.counters["p99_ms"] = Percentile(frame, 0.99);
        state.counters["update_ms"] = updates / n;
        state.counters["draw_ms"] = draws / n;
        state.counters["wait_ms"] = waits / n;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
        h.Finish();
    }
}
BENCHMARK(BM_LevelFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
