// Items and the item environment.
// 1. The update walk and the render walk (matrices only) over 1,000 items with 8
//    animators each, all clean and all dirty, beside one 4x4 multiply per node
//    (the work a recomputed node cannot avoid). Reported per node.
// 2. RayQueryItems over 500 collidable items beside a plain loop of box-segment tests
//    over the same boxes.
#include <benchmark/benchmark.h>

#include <vector>

#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/engine/TestAnimator.h"
#include "tests/support/engine/TestItemEnv.h"
#include "Kordwell/physics/KWCollisionList.h"

namespace {

constexpr int kItems = 1000;
constexpr int kAnimators = 8;
// The item itself counts as a node beside its animators: 1,000 x 9 = 9,000.
constexpr int kNodes = kItems * (kAnimators + 1);

// An environment filled with items for one benchmark. The mask picks the extra environment lists
// the items join, and 0 asks for none. The pointers in list are for walking the items; the
// destructor does not delete through them.
struct World {
    explicit World(int items, int animators, uint32_t mask)
    {
        env = new TestSupport::TestItemEnv;
        for (int i = 0; i < items; ++i) {
            auto* item = static_cast<KWItem*>(KWItem::Create());
            // Lays the items out in rows of 40, 10 units apart: item 85 stands at x = 5 x 10 = 50
            // and z = 2 x 10 = 20.
            item->SetPosition({float(i % 40) * 10, 0, float(i / 40) * 10, 0});
            for (int a = 0; a < animators; ++a) {
                auto* anim = TestSupport::TestAnimator::Make();
                anim->m_TransformFlags |= KWPlacementItem::XF_OWN;
                anim->SetPosition({0, float(a), 0, 0});
                anim->m_HasBounds = true;
                // A box 2 units wide around each animator, which the ray benchmarks test against.
                anim->m_OwnBounds = {{-1, -1, -1, 0}, {1, 1, 1, 0}};
                item->AddAnimator(anim);
            }
            env->AddItem(item, mask, 0);
            list.push_back(item);
        }
    }
    ~World()
    {
        // Shutdown has to run while the environment object still exists, so it comes before the
        // delete.
        KWItemEnv::Shutdown();
        delete env;
    }
    KWItemEnv* env;
    std::vector<KWItem*> list;
};

// Renders each item under an identity parent. For a dirty pass only the item's own valid flag is
// cleared; what that means for its animators is left to RenderItem.
void RenderAll(World& w, bool dirty)
{
    const KWMatrix id = KWMatrix::Identity();
    const KWRenderState state = KWRenderState::Default();
    for (KWItem* item : w.list) {
        if (dirty) item->m_WorldValid = 0;
        item->RenderItem(&id, &state);
    }
}

void BM_UpdateWalk(benchmark::State& st)
{
    World w(kItems, kAnimators, 0);
    for (auto _ : st) w.env->UpdateItems();
    // The rate is nodes per second, and kInvert turns it into seconds per node. A walk of 9,000
    // nodes in 90 µs is therefore 1e-8 s, shown as 10n.
    st.counters["ns/node"] = benchmark::Counter(double(st.iterations()) * kNodes,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateWalk)->Unit(benchmark::kMicrosecond);

// Argument 0 measures clean items and 1 dirty ones, over the same world and the same walk.
void BM_RenderWalk(benchmark::State& st)
{
    const bool dirty = st.range(0) != 0;
    World w(kItems, kAnimators, 0);
    g_RenderPassFlags = 1;
    // An untimed dirty pass first, so the matrices are already computed when the clean case
    // starts.
    RenderAll(w, true);
    for (auto _ : st) RenderAll(w, dirty);
    st.SetLabel(dirty ? "all dirty" : "all clean");
    st.counters["ns/node"] = benchmark::Counter(double(st.iterations()) * kNodes,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reference: one 4x4 multiply per node.
void BM_MatrixMultiplyPerNode(benchmark::State& st)
{
    std::vector<KWMatrix> local(kNodes, KWMatrix::Identity()), world(kNodes);
    KWMatrix parent = KWMatrix::Identity();
    parent.SetRow(3, {1, 2, 3, 1});
    for (auto _ : st) {
        // Every node has its own input and output element, so the loop walks through memory as
        // well as multiplying.
        for (int i = 0; i < kNodes; ++i) world[i] = local[i] * parent;
        benchmark::DoNotOptimize(world.data());
    }
    st.counters["ns/node"] = benchmark::Counter(double(st.iterations()) * kNodes,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatrixMultiplyPerNode)->Unit(benchmark::kMicrosecond);

constexpr int kCollidable = 500;

// Times the environment's ray query over 500 items with one animator each. The items must be put
// on the collidable list through the mask.
void BM_RayQueryItems(benchmark::State& st)
{
    World w(kCollidable, 1, 1u << KWItemEnv::COLLIDABLE_LIST);
    g_RenderPassFlags = 1;
    // Rendering comes first to compute the world matrices, and the animator update then makes the
    // bounds valid. The timed loop changes neither.
    RenderAll(w, true);
    for (KWItem* item : w.list) item->UpdateAnimators();  // bounds valid
    for (auto _ : st) {
        // A new query each time, so no hit result carries over into the next iteration.
        KWRayQuery q;
        // The ray runs along z = 5, between the rows at z = 0 and z = 10. The boxes reach 1 unit
        // to each side, so the time measured is that of rejecting them.
        q.m_Start = {-5, 0.5f, 5, 1};
        q.m_Delta = {500, 0, 0, 0};
        w.env->RayQueryItems(&q);
        benchmark::DoNotOptimize(q.m_HitFlags);
    }
}
BENCHMARK(BM_RayQueryItems)->Unit(benchmark::kMicrosecond);

// Reference: the same box-segment tests in a plain loop.
void BM_PlainBoxSegmentLoop(benchmark::State& st)
{
    // Mask 0 is enough here, because the boxes are taken from the items directly and no query is
    // made.
    World w(kCollidable, 1, 0);
    g_RenderPassFlags = 1;
    RenderAll(w, true);
    std::vector<KWBox> boxes;
    for (KWItem* item : w.list) {
        item->UpdateAnimators();
        KWItemAnimator* a = item->GetFirstAnimator();
        // The bounds are local to the animator. They are moved into world space once, outside the
        // timing, so the loop below holds only the segment tests.
        boxes.push_back(a->m_Bounds.Transform(a->m_WorldMatrix));
    }
    const KWVector start{-5, 0.5f, 5, 1}, delta{500, 0, 0, 0};
    for (auto _ : st) {
        int hits = 0;
        // Adds one per box hit. The sum uses every result, so no test can be dropped.
        for (const KWBox& b : boxes) hits += b.IntersectsSegment(start, delta);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainBoxSegmentLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
