// The game world.
// 1. The world update's own cost over 2,000 items whose handlers do nothing, beside a
//    std::vector loop making one virtual call per item (two item types, calls that
//    are neither devirtualised nor dropped). Reported per item. The reference's
//    objects have the size of a game item and come from the engine heap in the same
//    pattern (each followed by a handler-sized block), so both sides walk the same
//    memory layout and the ratio compares the code, not the footprint.
// 2. FindNearestItem over 1,000 nodes of a game list beside a scan of a contiguous
//    position array for the smallest squared distance.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/core/KWMemory.h"

namespace {

constexpr int kWorldItems = 2000;
constexpr int kListItems = 1000;

class IdleHandler : public XItemHandler {
public:
    bool Update() override { return true; }
};

// Items in the game world, removed with the world's own teardown.
struct GameWorld {
    explicit GameWorld(int items, uint32_t gameLists)
    {
        for (int i = 0; i < items; ++i) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->SetHandler(new IdleHandler);
            item->m_Position = {float(i % 40) * 10, float(i % 7), float(i / 40) * 10, 1};
            g_GameItemEnv.AddItemLast(item, 0);
            item->SetListMask(gameLists);
        }
    }
    ~GameWorld() { g_GameItemEnv.ClearLevelItems(); }
};

void BM_WorldUpdate(benchmark::State& st)
{
    GameWorld world(kWorldItems, 0);
    for (auto _ : st) g_GameItemEnv.Update();
    st.counters["ns/item"] = benchmark::Counter(double(st.iterations()) * kWorldItems,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WorldUpdate)->Unit(benchmark::kMicrosecond);

// What one walk of the same world's main list costs, reading one flag word per item:
// the world update makes four such walks in a fixed order (physics, items, the
// post-physics move, the kill pass), so four of these bound it from below.
void BM_MainListWalk(benchmark::State& st)
{
    GameWorld world(kWorldItems, 0);
    for (auto _ : st) {
        uint32_t killed = 0;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext)
            killed += KWItem::FromListNode(node)->m_Flags & XItem::FLAG_KILLED;
        benchmark::DoNotOptimize(killed);
    }
    st.counters["ns/item"] = benchmark::Counter(double(st.iterations()) * kWorldItems,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MainListWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

// The reference's items: two dynamic types with external linkage and out-of-line
// updates that count their calls, so that the compiler can neither devirtualise nor
// drop the calls.
namespace gameworldbench {
struct Updatable : KWObject {
    virtual ~Updatable() = default;
    virtual bool Update() = 0;
    uint32_t m_Calls = 0;
    // The rest of a game item's size.
    uint8_t m_Body[sizeof(XItem) - 16];
};
static_assert(sizeof(Updatable) == sizeof(XItem));
struct IdleUpdatableA : Updatable {
    [[gnu::noinline]] bool Update() override;
};
struct IdleUpdatableB : Updatable {
    [[gnu::noinline]] bool Update() override;
};
bool IdleUpdatableA::Update()
{
    ++m_Calls;
    return true;
}
bool IdleUpdatableB::Update()
{
    m_Calls += 2;
    return true;
}
}  // namespace gameworldbench

namespace {

void BM_VirtualCallLoop(benchmark::State& st)
{
    using namespace gameworldbench;
    std::vector<std::unique_ptr<Updatable>> items;
    std::vector<void*> handlerBlocks;
    for (int i = 0; i < kWorldItems; ++i) {
        if (i % 2)
            items.push_back(std::make_unique<IdleUpdatableB>());
        else
            items.push_back(std::make_unique<IdleUpdatableA>());
        handlerBlocks.push_back(MemAlloc(sizeof(IdleHandler)));
    }
    for (auto _ : st) {
        for (auto& item : items) {
            Updatable* p = item.get();
            benchmark::DoNotOptimize(p);
            benchmark::DoNotOptimize(p->Update());
        }
    }
    uint64_t calls = 0;
    for (auto& item : items) calls += item->m_Calls;
    for (void* p : handlerBlocks) MemFree(p);
    benchmark::DoNotOptimize(calls);
    st.counters["ns/item"] = benchmark::Counter(double(st.iterations()) * kWorldItems,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VirtualCallLoop)->Unit(benchmark::kMicrosecond);

void BM_FindNearestItem(benchmark::State& st)
{
    GameWorld world(kListItems, 1);
    const KWVector at{123, 2, 77, 1};
    for (auto _ : st) {
        float d = 0;
        benchmark::DoNotOptimize(g_GameItemEnv.FindNearestItem(0, at, false, &d));
        benchmark::DoNotOptimize(d);
    }
    st.counters["ns/node"] = benchmark::Counter(double(st.iterations()) * kListItems,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindNearestItem)->Unit(benchmark::kMicrosecond);

void BM_NearestInPositionArray(benchmark::State& st)
{
    std::vector<KWVector> positions;
    for (int i = 0; i < kListItems; ++i) positions.push_back({float(i % 40) * 10, float(i % 7), float(i / 40) * 10, 1});
    const KWVector at{123, 2, 77, 1};
    for (auto _ : st) {
        float best = 3.4028235e38f;
        int found = -1;
        for (int i = 0; i < kListItems; ++i) {
            const float dx = positions[size_t(i)].x - at.x, dy = positions[size_t(i)].y - at.y,
                        dz = positions[size_t(i)].z - at.z;
            const float d = dx * dx + dy * dy + dz * dz;
            if (d < best) {
                best = d;
                found = i;
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(best);
    }
    st.counters["ns/node"] = benchmark::Counter(double(st.iterations()) * kListItems,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NearestInPositionArray)->Unit(benchmark::kMicrosecond);

}  // namespace
