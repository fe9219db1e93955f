// The player's lock-on search: FindPlayerTarget over 1,000 items of one game item list,
// beside a plain loop of the same distance and atan2 work over a contiguous position
// array. Reported per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWAngle.h"

namespace {

constexpr int kTargets = 1000;
// Bit 1 of the list mask. Every target gets it, and the player's own item is not given it here.
constexpr uint32_t kListOne = 0x2;

KWVector TargetPosition(int i)
{
    return {float(i % 40) * 1.5f - 30.0f, float(i % 3) * 0.5f, float(i / 40) * 1.5f - 18.0f, 1.0f};
}

struct TargetWorld {
    TargetWorld()
    {
        for (int i = 0; i < kTargets; ++i) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->m_Position = TargetPosition(i);
            g_GameItemEnv.AddItemLast(item, 0);
            item->SetListMask(kListOne);
        }
        playerItem = static_cast<XItem*>(XItem::Create());
        playerItem->m_Position = {0.5f, 0.0f, 0.5f, 1.0f};
        playerItem->m_Rotation.y = 0.3f;
        player = static_cast<XItemHandler_Player*>(XItemHandler_Player::Create());
        playerItem->SetHandler(player);
    }
    // The player's item never went through AddItemLast, so it is deleted here by hand. The targets
    // sit in the global environment and are cleared there.
    ~TargetWorld()
    {
        delete playerItem;
        g_GameItemEnv.ClearLevelItems();
    }
    XItem* playerItem;
    XItemHandler_Player* player;
};

void BM_FindPlayerTarget(benchmark::State& st)
{
    TargetWorld world;
    bool inCone = false;
    for (auto _ : st) benchmark::DoNotOptimize(world.player->FindPlayerTarget(1, &inCone, 30.0f, 5.0f, 1.0f, 1.0f));
    st.counters["us/call"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindPlayerTarget)->Unit(benchmark::kMicrosecond);

// Reference: the same distances and angles over a contiguous array of positions.
void BM_PlainTargetLoop(benchmark::State& st)
{
    std::vector<KWVector> positions;
    for (int i = 0; i < kTargets; ++i) positions.push_back(TargetPosition(i));
    const KWVector at = {0.5f, 0.0f, 0.5f, 1.0f};
    // Heading and position repeat the player item's values in TargetWorld. Change both together,
    // or the two benchmarks measure different searches.
    const float heading = 0.3f, pi = std::numbers::pi_v<float>;
    for (auto _ : st) {
        int best = -1;
        float bestScore = 9999999.0f;
        for (int i = 0; i < kTargets; ++i) {
            const KWVector d = positions[size_t(i)] - at;
            const float s = d.x * d.x + d.y * d.y + d.z * d.z;
            const float a = std::fabs(AngleDelta(heading, std::atan2(d.x, d.z)));
            // Drops targets more than a quarter turn to either side, beyond 30 units (squared,
            // 900) or with a squared distance under 5, about 2.24 units.
            if (a > pi / 2.0f || s > 900.0f || s < 5.0f) continue;
            // Each term runs up to 1, so a score never nears the starting 9999999. At 15 units and
            // 45 degrees it is 0.25 + 0.5 = 0.75. The strict comparison below keeps the earlier
            // target on a tie.
            const float score = s * (1.0f / 900.0f) + a * (2.0f / pi);
            if (score < bestScore) bestScore = score, best = i;
        }
        benchmark::DoNotOptimize(best);
    }
    st.counters["us/call"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainTargetLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
