// The continue-point stream: writing and reading back the largest stream a save image
// holds (51,199 bytes) beside memcpy of the same bytes; pruning the load lists (500
// wanted and 500 unwanted files and pairs) beside one pass with std::unordered_set that
// gives the same lists.
#include <benchmark/benchmark.h>

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XLevelFiles.h"
#include "bench/LargestContinuePoint.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Times two jobs against plain baselines that get the same input. The stream pair shares kStream,
// which sets the throughput of both and is the size each round trip is checked against, so a
// failed or short read is reported as an error and not as a fast result. The prune pair shares
// PruneInput; because pruning changes its lists, each iteration first restores them from that
// input with the timer paused.
constexpr int32_t kStream = kLargestContinuePoint;
// One byte more than the stream. The reader is given the area's length, not the stream's, so end
// has to show where the stream itself stopped.
constexpr uint32_t kArea = 51200;

void BM_ContinuePoint_WriteRead(benchmark::State& state)
{
    XContinuePointManager source, target;
    FillLargestContinuePoint(source);
    XBinaryBuffer stream;
    std::vector<uint8_t> area(kArea, 0xFB);
    for (auto _ : state) {
        source.WriteContinuePoint(stream);
        std::memcpy(area.data(), stream.GetData(), size_t(stream.GetSize()));
        int64_t end = 0;
        const bool ok = target.ReadContinuePoint(area.data(), kArea, end);
        benchmark::DoNotOptimize(ok);
        if (!ok || end != kStream || stream.GetSize() != kStream) state.SkipWithError("stream size");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStream);
}
BENCHMARK(BM_ContinuePoint_WriteRead);

void BM_ContinuePoint_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(kStream, 0x5A), to(kStream);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStream);
}
BENCHMARK(BM_ContinuePoint_Memcpy);

// 500 wanted and 500 unwanted files (and pairs); half the unwanted are wanted too, a
// few wanted are -1.
struct PruneInput {
    std::vector<HashCode> wanted, unwanted;
    std::vector<XFilePair> wantedPairs, unwantedPairs;
    PruneInput()
    {
        // Wanted files 7, 57 and so on to 457 are -1, ten in all. Unwanted files start at index
        // 250, so they overlap wanted 250 to 499, but five of those slots are -1 and only 245
        // files match. The pairs hold no -1, so all 250 overlapping pairs match.
        for (uint32_t i = 0; i < 500; ++i) {
            wanted.push_back(i % 50 == 7 ? 0xFFFFFFFFu : 0x01000000u + i);
            unwanted.push_back(0x01000000u + 250 + i);
            wantedPairs.push_back({0x01000000u + i % 64, 0x08000000u + i});
            unwantedPairs.push_back({0x01000000u + (250 + i) % 64, 0x08000000u + 250 + i});
        }
    }
};

template <typename T>
void Load(GrowableArray<T>& a, const std::vector<T>& v)
{
    a.ClearGrowableArray(false);
    for (const T& x : v) a.Add(x);
}

void BM_PruneLoadLists(benchmark::State& state)
{
    const PruneInput in;
    GrowableArray<HashCode> wanted{0, 4}, unwanted{0, 4};
    GrowableArray<XFilePair> wantedPairs{0, 16}, unwantedPairs{0, 16};
    for (auto _ : state) {
        state.PauseTiming();
        Load(wanted, in.wanted);
        Load(unwanted, in.unwanted);
        Load(wantedPairs, in.wantedPairs);
        Load(unwantedPairs, in.unwantedPairs);
        state.ResumeTiming();
        PruneLoadLists(wanted, wantedPairs, unwanted, unwantedPairs);
        benchmark::DoNotOptimize(unwanted.GetCount());
    }
}
BENCHMARK(BM_PruneLoadLists);

struct PairHash {
    // The file goes above bit 31, so {0x01000000, 0x08000000} gives 0x0100000008000000. The shift
    // needs a 64-bit size_t.
    size_t operator()(const XFilePair& p) const { return (size_t(p.m_File) << 32) ^ p.m_SubFile; }
};

void BM_PruneLoadLists_UnorderedSet(benchmark::State& state)
{
    const PruneInput in;
    std::vector<HashCode> wanted, unwanted;
    std::vector<XFilePair> wantedPairs, unwantedPairs;
    for (auto _ : state) {
        state.PauseTiming();
        wanted = in.wanted;
        unwanted = in.unwanted;
        wantedPairs = in.wantedPairs;
        unwantedPairs = in.unwantedPairs;
        state.ResumeTiming();
        // Building both sets is part of the timed work. They hold copies, so erasing from the
        // wanted lists later leaves them whole.
        const std::unordered_set<HashCode> files(wanted.begin(), wanted.end());
        const std::unordered_set<XFilePair, PairHash> pairs(wantedPairs.begin(), wantedPairs.end());
        std::erase_if(unwanted, [&](HashCode f) { return files.count(f) != 0; });
        std::erase_if(unwantedPairs, [&](const XFilePair& p) { return pairs.count(p) != 0; });
        std::erase(wanted, 0xFFFFFFFFu);
        // No pair in this input holds -1, so this pass costs a scan and removes nothing.
        std::erase_if(wantedPairs, [](const XFilePair& p) { return p.m_File == 0xFFFFFFFFu || p.m_SubFile == 0xFFFFFFFFu; });
        benchmark::DoNotOptimize(unwanted.size());
    }
}
BENCHMARK(BM_PruneLoadLists_UnorderedSet);

}  // namespace
