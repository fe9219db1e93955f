// The attack hit test: 30 attacks, each a capsule tested against every item of the
// hittable list (150 items of 3 collision shape records each), beside a plain loop of
// the same capsule-sphere overlaps over contiguous arrays. Reported per shape tested
// (30 x 150 x 3 a frame).
#include <benchmark/benchmark.h>

#include <vector>

#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "tests/support/ShapeItem.h"

namespace {

constexpr int kAttacks = 30, kItems = 150, kShapes = 3;
constexpr uint32_t kShapeQuery = 0x10000010, kHittable = 0x800;

KWVector ItemPosition(int i) { return {float(i % 15) * 4.0f, 0.0f, float(i / 15) * 4.0f, 0.0f}; }

// An attack's segment: short strokes across the area, most touching nothing.
void Stroke(int a, KWVector* start, KWVector* end)
{
    *start = {float(a % 6) * 10.0f + 1.0f, 1.5f, float(a / 6) * 8.0f + 1.0f, 0.0f};
    *end = {start->x + 1.0f, 1.5f, start->z + 0.5f, 0.0f};
}

struct HittableWorld {
    HittableWorld()
    {
        for (int i = 0; i < kItems; ++i) {
            auto* item = new TestSupport::ShapeItem;
            item->SetHandler(new XItemHandler_Script);
            const KWVector p = ItemPosition(i);
            item->m_Position = p;
            for (int s = 0; s < kShapes; ++s)
                item->records[kShapeQuery].push_back(
                    TestSupport::ShapeItem::Sphere({p.x, p.y + float(s) * 0.6f, p.z, 0.0f}, 0.4f, uint16_t(s)));
            g_GameItemEnv.AddItemLast(item, 0);
            SetItemListMask(item, kHittable);
        }
    }
    ~HittableWorld() { g_GameItemEnv.ClearLevelItems(); }
};

void BM_TestAllItems(benchmark::State& st)
{
    HittableWorld world;
    XAttackHitTest test;
    int hits = 0;
    for (auto _ : st) {
        for (int a = 0; a < kAttacks; ++a) {
            KWVector start, end;
            Stroke(a, &start, &end);
            test.Begin(0x0E000001, 1.0f, nullptr, nullptr, 0);
            hits += test.TestSegment(start, end, 0.3f, nullptr) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    st.counters["ns/shape"] = benchmark::Counter(double(st.iterations()) * kAttacks * kItems * kShapes,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TestAllItems)->Unit(benchmark::kMicrosecond);

// Reference: the same capsules against the same spheres, from contiguous arrays.
void BM_PlainCapsuleOverlaps(benchmark::State& st)
{
    std::vector<KWCollisionShape> spheres;
    for (int i = 0; i < kItems; ++i)
        for (int s = 0; s < kShapes; ++s) {
            const KWVector p = ItemPosition(i);
            spheres.push_back(KWCollisionShape::MakeSphere({p.x, p.y + float(s) * 0.6f, p.z, 0.0f}, 0.4f));
        }
    std::vector<KWCollisionShape> capsules;
    for (int a = 0; a < kAttacks; ++a) {
        KWVector start, end;
        Stroke(a, &start, &end);
        capsules.push_back(
            KWCollisionShape::MakeCapsule(start, {end.x - start.x, end.y - start.y, end.z - start.z, 0.0f}, 0.3f));
    }
    int hits = 0;
    for (auto _ : st)
        for (const KWCollisionShape& c : capsules)
            for (const KWCollisionShape& s : spheres) hits += KWCollisionShape::Overlaps(s, c) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    st.counters["ns/shape"] = benchmark::Counter(double(st.iterations()) * kAttacks * kItems * kShapes,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainCapsuleOverlaps)->Unit(benchmark::kMicrosecond);

}  // namespace
