// The beam weapons' target search: FindBeamTarget over 1,000 items of one game item list,
// beside a plain loop of the same distance and atan2 work over a contiguous position
// array. Reported per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XWeapon_Magnet.h"
#include "Kordwell/math/KWAngle.h"

namespace {

// Measures a magnet weapon's target search over a grid of items held by the global item
// environment, and a hand-written loop over copies of the same positions and kinds. The two share
// the position function but repeat the owner's pose, the kinds and the limits as literals, so
// those must be changed together.
constexpr int kBeamTargets = 1000;
constexpr uint32_t kBeamList = 1u << 10;

KWVector BeamTargetPosition(int i)
{
    // A grid of 40 by 25 spaced 0.75, with x from -15 to 14.25, z from -9 to 9 and heights 0, 0.5
    // and 1. Item 85 is column 5, row 2: (-11.25, 0.5, -7.5).
    return {float(i % 40) * 0.75f - 15.0f, float(i % 3) * 0.5f, float(i / 40) * 0.75f - 9.0f, 1.0f};
}

struct BeamTargetWorld {
    BeamTargetWorld()
    {
        for (int i = 0; i < kBeamTargets; ++i) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->m_Position = BeamTargetPosition(i);
            item->m_HandlerWords[1] = (i % 7 == 0) ? 44 : 1;  // some pickups among them
            g_GameItemEnv.AddItemLast(item, 0);
            item->SetListMask(kBeamList);
        }
        owner = static_cast<XItem*>(XItem::Create());
        owner->m_Position = {0.5f, 0.0f, 0.5f, 1.0f};
        owner->m_Rotation.y = 0.3f;
        magnet = static_cast<XWeapon_Magnet*>(XWeapon_Magnet::s_Class.Create());
        magnet->m_pOwner = owner;
    }
    ~BeamTargetWorld()
    {
        // The owner was never added to the environment, so it is deleted by hand. The magnet lets
        // go of it before either is deleted.
        magnet->m_pOwner = nullptr;
        delete magnet;
        delete owner;
        g_GameItemEnv.ClearLevelItems();
    }
    XItem* owner;
    XWeapon_Magnet* magnet;
};

void BM_FindBeamTarget(benchmark::State& st)
{
    BeamTargetWorld world;
    for (auto _ : st) benchmark::DoNotOptimize(world.magnet->FindBeamTarget(10, 15.0f, 0.0f, 0.7853982f));
    st.counters["us/call"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindBeamTarget)->Unit(benchmark::kMicrosecond);

// Reference: the same distances and angles over a contiguous array of positions.
void BM_PlainBeamTargetLoop(benchmark::State& st)
{
    std::vector<KWVector> positions;
    std::vector<uint8_t> kinds;
    for (int i = 0; i < kBeamTargets; ++i) {
        positions.push_back(BeamTargetPosition(i));
        kinds.push_back((i % 7 == 0) ? 44 : 1);
    }
    const KWVector at = {0.5f, 0.0f, 0.5f, 1.0f};
    const float heading = 0.3f;
    for (auto _ : st) {
        int best = -1;
        float bestSq = 1.0e8f;
        for (int i = 0; i < kBeamTargets; ++i) {
            const KWVector d = positions[size_t(i)] - at;
            // atan2 takes x first, so angle 0 lies along +z. An offset of 3 in both x and z is at
            // 0.785, which is 0.485 from the heading and inside the 45-degree limit.
            if (std::fabs(AngleDelta(heading, std::atan2(d.x, d.z))) > 0.7853982f) continue;
            const float s = d.x * d.x + d.y * d.y + d.z * d.z;
            if (s > 225.0f) continue;
            // A nearer item wins, but one of another kind also displaces a best of kind 44 at any
            // distance in range: kind 1 at squared distance 9 replaces a 44 at 4. A later 44 takes
            // the place back only by being nearer than 9.
            if (s < bestSq || (best >= 0 && kinds[size_t(best)] == 44 && kinds[size_t(i)] != 44)) bestSq = s, best = i;
        }
        benchmark::DoNotOptimize(best);
    }
    st.counters["us/call"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainBeamTargetLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
