// Mesh drawing.
// 1. Queueing 5,000 mesh entities a frame into a view's buckets (culling against the
//    frustum, filling the draw record, the shader feature index and the bucket choice),
//    beside memcpy of as many KWDrawRecords (µs per record).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/StubDisplay.h"

using namespace TestSupport;

namespace {

constexpr int kEntities = 5000;
constexpr HashCode kMesh = 0x02000001u;

void PerRecord(benchmark::State& state)
{
    state.counters["us_per_record"] = benchmark::Counter(double(state.iterations()) * kEntities / 1e6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QueueMeshRecords(benchmark::State& state)
{
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, MeshSpec{}));
    GeoImageFixture file(b.Build());
    if (!file.Link()) {
        state.SkipWithError("the mesh file does not link");
        return;
    }
    StubDisplay display;
    KWViewWnd view;
    PCEntityCacheArray instances;
    instances.Create(kEntities);
    KWDisplay* saved = g_Display;
    g_Display = &display;
    SetCurrentView(&view);
    SetCurrentGeoImage(file.Header());
    g_Transforms.World = g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
    g_Transforms.WorldViewCull = KWMatrix::Identity();
    g_CurrentRenderState = KWRenderState::Default();
    auto* e = file.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    for (auto _ : state) {
        for (uint32_t i = 0; i < uint32_t(kEntities); ++i) e->Draw(instances.At(i), 0);
        for (KWRenderBucket& bucket : view.m_Buckets) {
            benchmark::DoNotOptimize(bucket.m_pRecords);
            bucket.Empty();
        }
    }
    PerRecord(state);
    SetCurrentGeoImage(nullptr);
    SetCurrentView(nullptr);
    g_Display = saved;
}

void BM_QueueMeshRecordsMemcpy(benchmark::State& state)
{
    std::vector<KWDrawRecord> source(kEntities), target(kEntities);
    for (KWDrawRecord& r : source) r.Init();
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(target.data()), source.data(), sizeof(KWDrawRecord) * kEntities);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    PerRecord(state);
}

}  // namespace

BENCHMARK(BM_QueueMeshRecords);
BENCHMARK(BM_QueueMeshRecordsMemcpy);
