// A level frame by frame on OpenGL offscreen (Mesa's software rasteriser): the whole
// program (the flow harness on the program's own display) boots the generated data set,
// enters the level and runs a fixed input script: the player stands for 120 frames, then
// walks a loop of four legs of 150 frames each (S, A, W, D). Argument level: 0 the test
// level (player, items, triggers, monster, HUD), 1 the draw-heavy level (the data set's
// variant kDrawHeavy: the test level with 2,000 static mesh records over four zones, 40
// skinned characters on the navigation mesh, 200 pickups and 100 more triggers).
// Argument width: the display mode, 640 x 480 or 1024 x 768 (set as the options screen
// sets it, once the level is in; the window opens at that size, as a window resized to
// the mode draws straight to its own buffer). Every frame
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

#include "Code/Game/app/XGameDisplay.h"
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
    const bool drawHeavy = state.range(0) != 0;
    const int32_t modeCode = state.range(1) == 1024 ? 2 : 0;  // the display's mode codes: 0 640 x 480, 2 1024 x 768
    for (auto _ : state) {
        TestSupport::FlowHarness h(drawHeavy ? TestSupport::GameDataSet::kDrawHeavy : TestSupport::GameDataSet::kBase);
        h.app.realDisplay = true;
        h.app.startMode = modeCode;
        if (!h.Start() || !h.EnterLevel()) {
            state.SkipWithError("the level was not entered on the offscreen display");
            return;
        }
        XGameDisplay* display = XGameDisplay::Get();
        if (!display) {
            state.SkipWithError("the program's display is not the game's");
            return;
        }
        display->m_PendingMode = modeCode;
        if (display->m_CurrentMode != modeCode && !display->ApplyPendingVideoMode()) {
            state.SkipWithError("the display mode was not changed");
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
BENCHMARK(BM_LevelFrames)
    ->ArgNames({"level", "width"})
    ->ArgsProduct({{0, 1}, {640, 1024}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
