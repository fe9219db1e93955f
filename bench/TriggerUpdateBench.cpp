// The trigger manager's frame: XTriggerManager::Update over 2,000 triggers in 64 zone
// groups, half of them in live groups (the others only have their pending work checked),
// beside a flat loop over a contiguous array of the live triggers' positions and state
// words computing the same squared distances, band thresholds and fades. Both are
// reported per trigger of the level (2,000); the goal is a frame under 0.1 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "tests/support/TriggerTableBuilder.h"

namespace {

constexpr int kTriggers = 2000;
constexpr int kGroups = 64;

float Coordinate(int i, int salt) { return float((i * 37 + salt * 101) % 80) - 40.0f; }

// The level's triggers: plain game triggers spread within 40 units of the origin, some
// with radius bands; the zone groups are dealt out again so that every other group is
// live (the always-live zone) and the rest belong to zones of a map that is not there.
struct TriggerLevel {
    TriggerLevel()
    {
        TestSupport::TriggerTableBuilder table;
        for (int i = 0; i < kTriggers; ++i)
            table.Add(TestSupport::TriggerSpec().Row(0).State(i % 5 == 0 ? 0x2000u : 0u).At(
                Coordinate(i, 0), Coordinate(i, 1), Coordinate(i, 2)));
        const XTriggerManager::TypeEntry types[] = {{0, &XTrigger::s_Class}};
        const std::vector<uint8_t> bytes = table.Build();
        manager.SetTypeTable(types, 1);
        manager.BuildFromTable({bytes.data(), bytes.data() + bytes.size()}, bytes.data(), 0x01000001);
        for (XTriggerManager::ZoneGroup* g : manager.m_Groups) delete g;
        manager.m_Groups.SetCount(0);
        for (int g = 0; g < kGroups; ++g) {
            auto* group = new XTriggerManager::ZoneGroup();
            group->m_ZoneCode = g % 2 ? uint16_t(0x0100 | g) : XTriggerManager::kAlwaysLiveZone;
            manager.m_Groups.Add(group);
        }
        for (int i = 0; i < kTriggers; ++i) manager.m_Groups[i % kGroups]->m_Triggers.Add(manager.GetTrigger(i));
    }
    XTriggerManager manager;
};

void BM_TriggerManagerUpdate(benchmark::State& st)
{
    TriggerLevel level;
    for (auto _ : st) level.manager.Update({0, 0, 0, 1});
    st.counters["ns/trigger"] = benchmark::Counter(double(st.iterations()) * kTriggers,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TriggerManagerUpdate)->Unit(benchmark::kMicrosecond);

struct FlatTrigger {
    float x, y, z;
    uint32_t state;
    float inner, outer;
};

void BM_TriggerBandsFlatLoop(benchmark::State& st)
{
    std::vector<FlatTrigger> live;
    for (int i = 0; i < kTriggers; ++i)
        if ((i % kGroups) % 2 == 0)
            live.push_back({Coordinate(i, 0), Coordinate(i, 1), Coordinate(i, 2),
                            i % 5 == 0 ? uint32_t(KWTrigger::STATE_RADIUS_BANDS) : 0u, 0.0f, i % 5 == 0 ? 20.0f : 0.0f});
    std::vector<int32_t> bands(live.size());
    std::vector<float> fades(live.size());
    for (auto _ : st) {
        for (size_t i = 0; i < live.size(); ++i) {
            const FlatTrigger& t = live[i];
            const float d2 = t.x * t.x + t.y * t.y + t.z * t.z;
            float nearSq = 100.0f, midSq = 400.0f, farSq = 900.0f;
            if (t.state & KWTrigger::STATE_RADIUS_BANDS) {
                const float r = t.inner + 10.0f, m = t.outer + 20.0f, f = t.outer + 30.0f;
                nearSq = r * r, midSq = m * m, farSq = f * f;
            }
            int32_t band;
            float fade = 0.0f;
            if (d2 > farSq && !(t.state & KWTrigger::STATE_NEVER_FAR)) {
                band = 3, fade = 1.0f;
            } else if (d2 <= midSq) {
                band = d2 > nearSq ? 1 : 0;
            } else {
                const float v = (d2 - midSq) / (farSq - midSq);
                band = 2, fade = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            }
            bands[i] = band;
            fades[i] = fade;
        }
        benchmark::DoNotOptimize(bands.data());
        benchmark::DoNotOptimize(fades.data());
        benchmark::ClobberMemory();
    }
    st.counters["ns/trigger"] = benchmark::Counter(double(st.iterations()) * kTriggers,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TriggerBandsFlatLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
