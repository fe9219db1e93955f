// Engine heap against glibc malloc/free on the same allocation trace: 1,000,000
// free/allocate pairs of random sizes 16-512 bytes with 10,000 blocks live.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"

namespace {

constexpr int kLive = 10000;
constexpr int kPairs = 1000000;

struct Trace {
    std::vector<uint32_t> initialSizes;  // the first kLive allocations
    std::vector<uint32_t> slot;          // per pair: the live slot freed and refilled
    std::vector<uint32_t> size;          // per pair: the new block's size
};

const Trace& GetTrace()
{
    static const Trace trace = [] {
        Trace t;
        uint32_t s = 12345;
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return s >> 8;
        };
        for (int i = 0; i < kLive; ++i) t.initialSizes.push_back(16 + next() % 497);
        for (int i = 0; i < kPairs; ++i) {
            t.slot.push_back(next() % kLive);
            t.size.push_back(16 + next() % 497);
        }
        return t;
    }();
    return trace;
}

template <typename Alloc, typename Free>
double RunTrace(Alloc alloc, Free release)
{
    const Trace& t = GetTrace();
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = alloc(t.initialSizes[i]);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPairs; ++i) {
        void*& p = live[t.slot[i]];
        release(p);
        p = alloc(t.size[i]);
        benchmark::DoNotOptimize(p);
    }
    const auto stop = std::chrono::steady_clock::now();
    for (void* p : live) release(p);
    return std::chrono::duration<double, std::nano>(stop - start).count() / kPairs;
}

double RunEngine()
{
    return RunTrace([](uint32_t n) { return MemAlloc(n, 0); }, [](void* p) { MemFree(p); });
}

double RunGlibc()
{
    return RunTrace([](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_EngineHeapTrace(benchmark::State& state)
{
    double ns = 0;
    for (auto _ : state) ns = RunEngine();
    state.counters["ns_per_pair"] = ns;
    state.counters["largest_free"] = g_CurrentHeap->GetLargestFreeBlock();
}

void BM_GlibcMallocTrace(benchmark::State& state)
{
    double ns = 0;
    for (auto _ : state) ns = RunGlibc();
    state.counters["ns_per_pair"] = ns;
}

// Both on the same trace in one run; ratio = engine time / glibc time (below 1: the
// engine heap is faster).
void BM_EngineHeapVsGlibc(benchmark::State& state)
{
    double engine = 0, glibc = 0;
    for (auto _ : state) {
        engine = RunEngine();
        glibc = RunGlibc();
    }
    state.counters["engine_ns_per_pair"] = engine;
    state.counters["glibc_ns_per_pair"] = glibc;
    state.counters["ratio"] = engine / glibc;
}

BENCHMARK(BM_EngineHeapTrace)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GlibcMallocTrace)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EngineHeapVsGlibc)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
