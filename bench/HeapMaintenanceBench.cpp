// Heap maintenance: compaction of a 64 MB heap holding 10,000 relocatable blocks beside
// memmove of the same bytes to the same packed places in a plain buffer; and one ageing
// pass over 10,000 tag records beside a plain loop over 10,000 counters (budget: well
// under 0.1 ms a pass).
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBlocks = 10000;
constexpr uint32_t kHeapSize = 64u << 20;

constinit KWHeap s_BenchHeap;
void* s_Holders[kBlocks];

// Block sizes of 1-5 KB from a fixed generator: 10,000 kept blocks between 10,000
// freed ones fill the 64 MB heap to about 95%.
std::vector<uint32_t> BlockSizes()
{
    std::vector<uint32_t> sizes(2 * kBlocks);
    uint32_t s = 12345;
    for (uint32_t& n : sizes) {
        s = s * 1103515245u + 12345u;
        n = 1024 + (s >> 8) % 2048 * 2;
    }
    return sizes;
}

struct Layout {
    std::vector<uint32_t> offsets;  // kept blocks' data offsets in the heap's order
    std::vector<uint32_t> sizes;
};

// A fresh heap with every other block freed; returns the kept blocks' layout.
Layout FillHeap(const std::vector<uint32_t>& sizes)
{
    if (s_BenchHeap.m_pBuffer) DestroyHeap(&s_BenchHeap);
    CreateHeap(&s_BenchHeap, 3, nullptr, kHeapSize, "Bench Heap");
    std::vector<void*> freed;
    Layout layout;
    for (size_t i = 0; i < sizes.size(); ++i) {
        void* p = s_BenchHeap.Alloc(sizes[i], 0);
        if (!p) break;
        if (i % 2) {
            freed.push_back(p);
            continue;
        }
        const size_t k = i / 2;
        MemSetOwner(p, &s_Holders[k]);
        MemSetRelocatable(p, true);
        layout.offsets.push_back(uint32_t(static_cast<uint8_t*>(p) - s_BenchHeap.m_pBuffer));
        layout.sizes.push_back(KWBlockHeader::FromData(p)->Size());
    }
    for (void* p : freed) MemFree(p);
    return layout;
}

void BM_CompactHeap(benchmark::State& state)
{
    const auto sizes = BlockSizes();
    double oursSec = 0, refSec = 0;
    auto* plain = static_cast<uint8_t*>(std::aligned_alloc(64, kHeapSize));
    std::memset(plain, 1, kHeapSize);
    size_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Layout layout = FillHeap(sizes);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s_BenchHeap.Compact());
        const auto t1 = std::chrono::steady_clock::now();
        // The same bytes moved to packed places (each block with its 16-byte header).
        uint32_t to = 16;
        for (size_t i = 0; i < layout.offsets.size(); ++i) {
            std::memmove(plain + to, plain + layout.offsets[i], layout.sizes[i]);
            to += layout.sizes[i] + 16;
        }
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        refSec += std::chrono::duration<double>(t2 - t1).count();
        moved = layout.offsets.size();
    }
    state.counters["blocks"] = double(moved);
    state.counters["compact_ms"] = oursSec * 1e3 / double(state.iterations());
    state.counters["memmove_ms"] = refSec * 1e3 / double(state.iterations());
    state.counters["ratio"] = refSec / oursSec;
    std::free(plain);
    DestroyHeap(&s_BenchHeap);
}

void BM_AgeTags(benchmark::State& state)
{
    if (s_BenchHeap.m_pBuffer) DestroyHeap(&s_BenchHeap);
    CreateHeap(&s_BenchHeap, 3, nullptr, 4u << 20, "Bench Heap");
    for (int i = 0; i < kBlocks; ++i) {
        void* p = s_BenchHeap.Alloc(16, 0);
        // Countdowns that never run out during the benchmark.
        s_BenchHeap.Tag(KWBlockHeader::FromData(p), 1 + i % 2, 60000, 0);
    }
    std::vector<uint16_t> counters(kBlocks, 60000);
    double oursSec = 0, refSec = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s_BenchHeap.AgeTags();
        const auto t1 = std::chrono::steady_clock::now();
        for (uint16_t& c : counters)
            if (c > 1) --c;
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        refSec += std::chrono::duration<double>(t2 - t1).count();
        // Keep the countdowns away from the end.
        if (state.iterations() % 50000 == 0) {
            state.PauseTiming();
            for (int g = 1; g <= 2; ++g)
                for (int c = 0; c < s_BenchHeap.m_TagGroups[g].m_Count; ++c)
                    for (int i = 0; i < s_BenchHeap.m_TagGroups[g].m_pEntries[c].m_InUse; ++i)
                        s_BenchHeap.m_TagGroups[g].m_pEntries[c].m_pChunk[i].m_Countdown = 60000;
            std::fill(counters.begin(), counters.end(), uint16_t(60000));
            state.ResumeTiming();
        }
    }
    state.counters["records"] = double(s_BenchHeap.CountTags(1) + s_BenchHeap.CountTags(2));
    state.counters["age_us"] = oursSec * 1e6 / double(state.iterations());
    state.counters["loop_us"] = refSec * 1e6 / double(state.iterations());
    state.counters["ratio"] = refSec / oursSec;
    DestroyHeap(&s_BenchHeap);
}

}  // namespace

BENCHMARK(BM_CompactHeap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AgeTags)->Unit(benchmark::kMicrosecond);
