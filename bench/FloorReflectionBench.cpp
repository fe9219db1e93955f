// The floor-reflection trigger's dormant step over 1,000 items of the item environment's
// main list (half of them inside its cylinder, no player, so the inside ones stay in the
// reflection list), beside a plain loop of the same cylinder test over a contiguous
// array of their positions. Both are reported per step; the goal is within 3x of the
// plain loop and under 10 us a step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_FloorReflection.h"
#include "tests/support/TriggerTableBuilder.h"

namespace {

constexpr int kItems = 1000;
// The cylinder: radius 10 (word 0 = 100 tenths), height 5 (word 1 = 50) at the origin.
constexpr float kRadius = 10.0f, kHeight = 5.0f;

KWVector ItemPosition(int i)
{
    // Every other item inside the cylinder, the rest beyond its radius.
    const float r = i % 2 ? 3.0f + float(i % 5) : 12.0f + float(i % 7);
    return {r * float((i * 7) % 3 - 1) * 0.7f, float(i % 4), r * 0.7f, 1.0f};
}

struct ReflectionWorld {
    ReflectionWorld()
    {
        TestSupport::TriggerTableBuilder table;
        table.Add(TestSupport::TriggerSpec().Row(57).Param(0, 100).Param(1, 50));
        const std::vector<uint8_t> bytes = table.Build();
        manager.BuildFromTable({bytes.data(), bytes.data() + bytes.size()}, bytes.data(), 0x01000001);
        for (int i = 0; i < kItems; ++i) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->m_Position = ItemPosition(i);
            g_GameItemEnv.AddItemLast(item, 1);
        }
    }
    ~ReflectionWorld()
    {
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
    XTriggerManager manager;
};

void BM_FloorReflectionDormantStep(benchmark::State& st)
{
    ReflectionWorld world;
    KWTrigger* reflection = world.manager.GetTrigger(0);
    for (auto _ : st) benchmark::DoNotOptimize(reflection->ProcessDormant());
    st.counters["items"] = kItems;
}
BENCHMARK(BM_FloorReflectionDormantStep)->Unit(benchmark::kMicrosecond);

void BM_FloorReflectionPlainLoop(benchmark::State& st)
{
    std::vector<KWVector> positions;
    for (int i = 0; i < kItems; ++i) positions.push_back(ItemPosition(i));
    std::vector<uint8_t> inside(kItems);
    const float r2 = kRadius * kRadius;
    for (auto _ : st) {
        bool any = false;
        for (int i = 0; i < kItems; ++i) {
            const KWVector& p = positions[size_t(i)];
            const bool in = p.y > -0.1f && p.y < kHeight && p.x * p.x + p.z * p.z < r2;
            inside[size_t(i)] = in;
            any |= in;
        }
        benchmark::DoNotOptimize(any);
        benchmark::DoNotOptimize(inside.data());
        benchmark::ClobberMemory();
    }
    st.counters["items"] = kItems;
}
BENCHMARK(BM_FloorReflectionPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
