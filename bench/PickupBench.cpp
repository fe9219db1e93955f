// Pickups: one frame of 500 placed pickups' collection checks (spin, staggered check
// delays, the player 20 units away so every due check measures the distance and waits
// 20 frames) beside a plain loop of the same squared-distance tests over their
// positions. Reported per pickup.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/player/XItemHandler_Player.h"

namespace {

constexpr int kPickups = 500;
constexpr float kPlayerDistance = 20.0f;

struct Field {
    Field()
    {
        player = MakeItem(new XItemHandler_Player, {0, 0, 0, 1});
        g_PlayerItem = player;
        g_PlayerHandler = static_cast<XItemHandler_Player*>(player->m_pHandler);
        for (int i = 0; i < kPickups; ++i) {
            auto* p = new XItemHandler_Pickup;
            p->m_PickupId = 0x47000002;
            p->m_Amount = 1;
            // On a ring 20 units around the player, a little apart in height.
            const float a = float(i) * 0.0125f;
            MakeItem(p, {kPlayerDistance * std::cos(a), float(i % 7) * 0.01f, kPlayerDistance * std::sin(a), 1});
            pickups.push_back(p);
            positions.push_back(p->GetItem()->m_Position);
        }
    }
    ~Field()
    {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_GameItemEnv.ClearLevelItems();
    }
    static XItem* MakeItem(XItemHandler* handler, const KWVector& at)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->SetHandler(handler);
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        handler->SetUp();
        return item;
    }
    XItem* player = nullptr;
    std::vector<XItemHandler_Pickup*> pickups;
    std::vector<KWVector> positions;
};

void BM_PickupChecks(benchmark::State& st)
{
    Field f;
    for (auto _ : st)
        for (XItemHandler_Pickup* p : f.pickups) benchmark::DoNotOptimize(p->UpdateActive());
    st.counters["ns/pickup"] = benchmark::Counter(double(st.iterations()) * kPickups,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PickupChecks);

// Reference: the squared distance of every pickup to the player, every frame.
void BM_PickupDistanceLoop(benchmark::State& st)
{
    Field f;
    const KWVector at = f.player->m_Position;
    for (auto _ : st) {
        int near = 0;
        for (const KWVector& p : f.positions) {
            const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
            near += dx * dx + dy * dy + dz * dz <= 6.25f;
        }
        benchmark::DoNotOptimize(near);
    }
    st.counters["ns/pickup"] = benchmark::Counter(double(st.iterations()) * kPickups,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PickupDistanceLoop);

}  // namespace
