// Linking a synthetic geometry file of 20,000 entity entries (validation included)
// beside a memcpy of the same image. Reports µs per 1,000 entries.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"

namespace {

// Times LinkGeoImage on a built image, with a bare copy of the same bytes as the yardstick. Both
// benchmarks take the image from Image(), which builds it on the first call and returns the same
// object afterwards. Each works in a MemAlloc block of its own and frees it after its loop.
constexpr int kEntries = 20000;

const TestSupport::GeoFileBuilder::Built& Image()
{
    static const TestSupport::GeoFileBuilder::Built built = [] {
        TestSupport::GeoFileBuilder b;
        // The codes rise from 0x02000001 to 0x02004E20, each entry with an entity of its own.
        for (int i = 0; i < kEntries; ++i) b.AddEntityEntry(0x02000000u | uint32_t(i + 1), b.AddEntity(0, 0x600, 84));
        return b.Build();
    }();
    return built;
}

void BM_GeoFileLink(benchmark::State& state)
{
    const auto& built = Image();
    const uint32_t size = uint32_t(built.size);
    auto* block = static_cast<uint8_t*>(MemAlloc(size, KW_ALLOC_ALIGN128));
    auto* header = reinterpret_cast<KWGeoFileHeader*>(block);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy for each pass, so that no link starts from what the last one left in the
        // block; the clock is stopped meanwhile.
        std::memcpy(block, built.image.words.data(), size);
        state.ResumeTiming();
        if (!LinkGeoImage(header, size, size, "bench.geo")) state.SkipWithError("link failed");
        state.PauseTiming();
        UnlinkGeoImage(header);
        state.ResumeTiming();
    }
    MemFree(block);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);  // µs per 1,000 = 1e9 / items_per_second
}
BENCHMARK(BM_GeoFileLink)->Unit(benchmark::kMicrosecond);

void BM_GeoFileImageMemcpy(benchmark::State& state)
{
    const auto& built = Image();
    const uint32_t size = uint32_t(built.size);
    auto* block = static_cast<uint8_t*>(MemAlloc(size, KW_ALLOC_ALIGN128));
    for (auto _ : state) {
        std::memcpy(block, built.image.words.data(), size);
        // Makes the copied bytes count as read, so the compiler can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    MemFree(block);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);  // µs per 1,000 = 1e9 / items_per_second
}
BENCHMARK(BM_GeoFileImageMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
