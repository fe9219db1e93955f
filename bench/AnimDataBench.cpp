// Animation data: key decoding, decoded frame records and the animation cache.
//
// - DecodeBones: ns per bone-frame of the engine's bone decoder over one 300-frame key
//   block of random spans, beside the plain decoder (one channel at a time, a span
//   search from the channel's first control word, nested multiplication, the same w
//   rule). "ratio" is plain time over ours: at least 1.0 means ours is as fast.
// - GetFrameRecord: a warm call (the record holds the bones) beside a memcpy of one
//   frame record; a cold call (block allocation, subcache load, decode) is reported.
// - LoadIntoSubcache and Compact: bytes per second beside memcpy / memmove of the same
//   bytes; "ratio" is the reference's time over ours (within 10 %: at least 0.9).
// Each iteration times ours and the reference on the same input; set-up is untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/anim/KWAnimKeyDecoder.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWKeyBlockRequest.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Random spans (lengths 0-40 frames, any coefficient mask) over [first, first + frames).
std::vector<KeyChannel> RandomChannels(int channels, int32_t first, int32_t frames, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coef(-0.3f, 0.3f);
    std::uniform_int_distribution<int> len(0, 40), mask(0, 63);
    std::vector<KeyChannel> out;
    for (int c = 0; c < channels; ++c) {
        KeyChannel ch;
        int32_t total = first;
        while (total < first + frames - 1) {
            KeySpan s{uint16_t(len(rng)), uint8_t(mask(rng)), {}};
            for (float& v : s.c) v = coef(rng);
            ch.push_back(s);
            total += s.length;
        }
        out.push_back(ch);
    }
    return out;
}

// The program's cache sizes for the benchmarks' own use (shut down by the caller).
void StartCache(uint32_t slots = 16)
{
    g_AnimCache.Shutdown();
    g_AnimCache.Init(slots, 0xA00000);
    g_AnimCache.CreateSubcache(0x200000, 8);
}

void BM_DecodeBones(benchmark::State& state)
{
    const int bones = int(state.range(0));
    const bool translated = state.range(1) == 6;
    constexpr int32_t kFrames = 300;
    const std::vector<uint8_t> block = EncodeKeyBlock(RandomChannels(bones * (translated ? 6 : 3), 0, kFrames, 11), 0, kFrames);
    KWKeyBlockRequest r = KWKeyBlockRequest::Whole(kFrames);
    KWBitSet128 all, trans;
    uint32_t set[4] = {0, 0, 0, 0};
    for (int b = 0; b < bones; ++b) {
        all.Set(b);
        if (translated) {
            trans.Set(b);
            set[b >> 5] |= 1u << (b & 31);
        }
    }
    std::vector<KWVector> t(static_cast<size_t>(bones));
    std::vector<KWQuat> q(static_cast<size_t>(bones));
    std::vector<float> pt(4 * size_t(bones)), pq(4 * size_t(bones));
    double oursSec = 0, plainSec = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t f = 0; f < kFrames; ++f) {
            KWAnimKeyDecoder::DecodeBones(block.data(), bones, f, all, trans, t.data(), q.data(), r);
            benchmark::DoNotOptimize(q.data());
        }
        const auto t1 = Clock::now();
        for (int32_t f = 0; f < kFrames; ++f) {
            PlainDecodeBones(block.data(), bones, set, f, 0, kFrames, kFrames, pt.data(), pq.data());
            benchmark::DoNotOptimize(pq.data());
        }
        const auto t2 = Clock::now();
        oursSec += Seconds(t0, t1);
        plainSec += Seconds(t1, t2);
    }
    const double boneFrames = double(bones) * kFrames * double(state.iterations());
    state.counters["ours_ns_per_bone_frame"] = oursSec / boneFrames * 1e9;
    state.counters["plain_ns_per_bone_frame"] = plainSec / boneFrames * 1e9;
    state.counters["ratio"] = plainSec / oursSec;
}

// A 64-bone anim (every bone translated) of 300 frames in a sub-file part, linked.
struct LinkedAnim {
    GeoFileBuilder b;
    int part = 0;
    std::unique_ptr<GeoImageFixture> f;
    KWGeoAnim* anim = nullptr;

    LinkedAnim()
    {
        constexpr int kBones = 64;
        constexpr uint16_t kFrames = 300;
        GeoFileBuilder::AnimSpec spec;
        spec.frameCount = kFrames;
        spec.framesPerBlock = 16;
        spec.boneCount = kBones;
        spec.translated.clear();
        for (int i = 0; i < kBones; ++i) spec.translated.push_back(i);
        const std::vector<uint8_t> keys = EncodeKeyBlock(RandomChannels(kBones * 6, 0, kFrames, 5), 0, kFrames);
        part = b.AddPart();
        b.AddAnimEntry(0x03000001u, b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
        f = std::make_unique<GeoImageFixture>(b.Build());
        if (!f->Link()) return;
        f->SetPart(part, KWGeoSubFile::Loaded);
        if (!f->Header()->RelocateTables(KW_GEOFLAG_ALL)) return;
        if (auto* e = f->Header()->FindAnim(0x03000001u)) anim = e->m_Entry.Target<KWGeoAnim>();
    }
    ~LinkedAnim()
    {
        f->Header()->UnlinkSubFile(uint32_t(part), KW_GEOFLAG_ALL);
        f.reset();
    }
};

KWBitSet128 AllBones(int n)
{
    KWBitSet128 s;
    for (int b = 0; b < n; ++b) s.Set(b);
    return s;
}

void BM_GetFrameRecordWarm(benchmark::State& state)
{
    StartCache();
    {
        LinkedAnim a;
        if (!a.anim) {
            state.SkipWithError("the anim did not link");
        } else {
            const KWBitSet128 bones = AllBones(a.anim->m_BoneCount);
            KWAnimFrameRecord* rec = a.anim->GetFrameRecord(100, 0, bones);
            const uint32_t size = a.anim->RecordLayout().m_Size;
            std::vector<uint8_t> copy(size);
            constexpr int kReps = 1000;
            double oursSec = 0, copySec = 0;
            for (auto _ : state) {
                const auto t0 = Clock::now();
                for (int k = 0; k < kReps; ++k) benchmark::DoNotOptimize(a.anim->GetFrameRecord(100, 0, bones));
                const auto t1 = Clock::now();
                for (int k = 0; k < kReps; ++k) {
                    std::memcpy(copy.data(), rec, size);
                    benchmark::ClobberMemory();
                }
                const auto t2 = Clock::now();
                oursSec += Seconds(t0, t1);
                copySec += Seconds(t1, t2);
            }
            const double calls = double(kReps) * double(state.iterations());
            state.counters["ours_ns"] = oursSec / calls * 1e9;
            state.counters["memcpy_record_ns"] = copySec / calls * 1e9;
            state.counters["record_bytes"] = size;
            state.counters["ratio"] = copySec / oursSec;
        }
    }
    g_AnimCache.Shutdown();
    g_LargeDataHeap.Update();
}

void BM_GetFrameRecordCold(benchmark::State& state)
{
    StartCache();
    {
        LinkedAnim a;
        if (!a.anim) {
            state.SkipWithError("the anim did not link");
        } else {
            const KWBitSet128 bones = AllBones(a.anim->m_BoneCount);
            double oursSec = 0;
            for (auto _ : state) {
                a.anim->FreeDecodedBlocks();
                g_LargeDataHeap.Update();  // the freed blocks' detached tag records go
                g_AnimCache.DropAll();
                const auto t0 = Clock::now();
                benchmark::DoNotOptimize(a.anim->GetFrameRecord(100, 0, bones));
                oursSec += Seconds(t0, Clock::now());
            }
            state.counters["ours_ns"] = oursSec / double(state.iterations()) * 1e9;
        }
    }
    g_AnimCache.Shutdown();
    g_LargeDataHeap.Update();
}

KWAnimCacheEntry* Entry(uint32_t cell) { return Platform::FromAddr32<KWAnimCacheEntry>(cell); }

void BM_LoadIntoSubcache(benchmark::State& state)
{
    const uint32_t size = uint32_t(state.range(0));
    StartCache();
    static uint32_t cell;
    g_AnimCache.Register(nullptr, size, 1, 1, &cell);
    KWAnimCacheEntry* e = Entry(cell);
    std::vector<uint8_t> bytes(size, 0x5A);
    g_AnimCache.CopyIntoEntry(e, bytes.data(), size);
    double oursSec = 0, refSec = 0;
    for (auto _ : state) {
        g_AnimCache.DropAll();
        const auto t0 = Clock::now();
        g_AnimCache.LoadIntoSubcache(e, -1, size);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memcpy(g_AnimCache.Subcache(), g_AnimCache.DataArea() + e->m_Offset, size);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        oursSec += Seconds(t0, t1);
        refSec += Seconds(t1, t2);
    }
    const double total = double(size) * double(state.iterations());
    state.counters["ours_GBps"] = total / oursSec / 1e9;
    state.counters["memcpy_GBps"] = total / refSec / 1e9;
    state.counters["ratio"] = refSec / oursSec;
    g_AnimCache.Shutdown();
}

// An entry of `size` bytes behind a released 32 KB hole: Compact moves it down by less
// than its size, in 64 KB pieces through the subcache.
void BM_Compact(benchmark::State& state)
{
    const uint32_t size = uint32_t(state.range(0));
    constexpr uint32_t kHole = 0x8000;
    StartCache();
    static uint32_t holeCell, cell;
    double oursSec = 0, refSec = 0;
    for (auto _ : state) {
        g_AnimCache.Register(nullptr, kHole, 1, 1, &holeCell);
        g_AnimCache.Register(nullptr, size, 2, 1, &cell);
        g_AnimCache.Release(Entry(holeCell));
        const auto t0 = Clock::now();
        g_AnimCache.Compact();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memmove(g_AnimCache.DataArea(), g_AnimCache.DataArea() + kHole, size);  // the same move
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        g_AnimCache.Release(Entry(cell));
        oursSec += Seconds(t0, t1);
        refSec += Seconds(t1, t2);
    }
    const double total = double(size) * double(state.iterations());
    state.counters["ours_GBps"] = total / oursSec / 1e9;
    state.counters["memmove_GBps"] = total / refSec / 1e9;
    state.counters["ratio"] = refSec / oursSec;
    g_AnimCache.Shutdown();
}

}  // namespace

BENCHMARK(BM_DecodeBones)->ArgsProduct({{16, 64, 128}, {3, 6}});
BENCHMARK(BM_GetFrameRecordWarm);
BENCHMARK(BM_GetFrameRecordCold);
BENCHMARK(BM_LoadIntoSubcache)->RangeMultiplier(4)->Range(4 << 10, 1 << 20);
BENCHMARK(BM_Compact)->RangeMultiplier(4)->Range(64 << 10, 4 << 20);
