// Copy bandwidth of the block copies, 64 bytes to 64 MB, beside glibc memcpy on the
// same buffers. Each iteration times both; "ratio" is memcpy's time over ours, so a
// ratio of at least 1.0 means our routine is as fast or faster.
#include "Kordwell/core/KWBlockCopy.h"
#include "Kordwell/app/KWProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using CopyFn = void* (*)(void*, const void*, size_t);
// Called through a pointer so that the compiler cannot inline or elide the copy.
CopyFn volatile g_Memcpy = std::memcpy;

void RunCopy(benchmark::State& state, CopyFn ours)
{
    DetectCpu();
    const size_t n = size_t(state.range(0));
    // Repeat small copies so that one timed pass moves at least 1 MB.
    const size_t reps = n >= (1 << 20) ? 1 : (1 << 20) / n;
    auto* src = static_cast<uint8_t*>(std::aligned_alloc(64, n));
    auto* dst = static_cast<uint8_t*>(std::aligned_alloc(64, n));
    std::memset(src, 0x5A, n);
    std::memset(dst, 0, n);
    CopyFn ref = g_Memcpy;
    double oursSec = 0, refSec = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (size_t r = 0; r < reps; ++r) ours(dst, src, n);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (size_t r = 0; r < reps; ++r) ref(dst, src, n);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        refSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = double(n) * double(reps) * double(state.iterations());
    state.counters["ours_GBps"] = bytes / oursSec / 1e9;
    state.counters["memcpy_GBps"] = bytes / refSec / 1e9;
    state.counters["ratio"] = refSec / oursSec;
    std::free(src);
    std::free(dst);
}

void BM_FastBlockCopy(benchmark::State& s) { RunCopy(s, FastBlockCopy); }
void BM_FastBlockCopyAlt(benchmark::State& s) { RunCopy(s, FastBlockCopyAlt); }
void BM_KWBlockCopy(benchmark::State& s) { RunCopy(s, KWBlockCopy); }

}  // namespace

BENCHMARK(BM_FastBlockCopy)->RangeMultiplier(4)->Range(64, 64 << 20);
BENCHMARK(BM_FastBlockCopyAlt)->RangeMultiplier(4)->Range(64, 64 << 20);
BENCHMARK(BM_KWBlockCopy)->RangeMultiplier(4)->Range(64, 64 << 20);
