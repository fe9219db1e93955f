// The rail catch of one descending frame: CatchRail over 500 rails of path list 4 (two
// points each, every first segment between 1.5 and 3 units from the hand, so that none
// is caught and every rail is measured), beside a plain loop of the same 500
// point-to-segment distances over a contiguous array of segments. Reported per call
// (goal: within 2x of the plain loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/physics/KWDistance.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

constexpr int kRailBenchRails = 500;
constexpr KWVector kRailBenchHand = {0.0f, 5.0f, 0.0f, 1.0f};

// Rail r's two points: a 4-unit segment on a circle of radius 1.5 to 3 around the hand,
// across the direction to it.
void RailBenchPoints(int r, KWVector* a, KWVector* b)
{
    const float angle = float(r) * 0.7f, radius = 1.5f + float(r % 7) * 0.25f;
    const float cx = std::sin(angle) * radius, cz = std::cos(angle) * radius;
    const float dx = std::cos(angle) * 2.0f, dz = -std::sin(angle) * 2.0f;
    const float y = kRailBenchHand.y + float(r % 3) * 0.3f;
    *a = {cx - dx, y, cz - dz, 1.0f};
    *b = {cx + dx, y, cz + dz, 1.0f};
}

// The player's item with the hand marker at a fixed point.
class RailBenchItem : public XItem {
public:
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override
    {
        (void)flags, (void)extra;
        if (hashCode != XItemHandler_Player::kGrabMarker) return 0;
        *out = KWLocatorRecord{};
        out->m_Position = kRailBenchHand;
        return 1;
    }
};

struct RailBenchWorld {
    RailBenchWorld()
    {
        MapSpec m = MapSpec::Row(2);
        for (int r = 0; r < kRailBenchRails; ++r) {
            KWVector a, b;
            RailBenchPoints(r, &a, &b);
            m.paths.push_back(MapSpec::Path::Through(0x0B000100u + HashCode(r), {{a.x, a.y, a.z}, {b.x, b.y, b.z}}, 0x200));
        }
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{m});
        g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        item = new RailBenchItem();
        player = static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create());
        item->SetHandler(player);
        player->m_pRailController = static_cast<XPathController*>(XPathController::s_Class.Create());
    }
    ~RailBenchWorld()
    {
        delete item;
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
    }
    std::unique_ptr<MapFileFixture> maps;
    RailBenchItem* item = nullptr;
    XItemHandler_Player* player = nullptr;
};

void BM_CatchRail(benchmark::State& st)
{
    RailBenchWorld world;
    const GrowableArray<XPath*>* rails = g_GameItemEnv.m_PathManager.GetList(4);
    if (!rails || rails->GetCount() != kRailBenchRails) {
        st.SkipWithError("the rails were not built");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(world.player->CatchRail());
    st.counters["us/call"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_CatchRail)->Unit(benchmark::kMicrosecond);

// Reference: the same distances over a contiguous array of the rails' first segments.
void BM_PlainRailDistances(benchmark::State& st)
{
    std::vector<KWSegment> segments;
    for (int r = 0; r < kRailBenchRails; ++r) {
        KWVector a, b;
        RailBenchPoints(r, &a, &b);
        KWVector d = b - a;
        d.w = 0.0f;
        segments.push_back(KWSegment(a, d));
    }
    for (auto _ : st) {
        int best = -1;
        float bestDistance = 100000000.0f;
        for (int r = 0; r < kRailBenchRails; ++r) {
            float t = 0.0f;
            const float d = std::sqrt(SquaredDistancePointSegment(kRailBenchHand, segments[size_t(r)], &t));
            if (d < 1.0f && d < bestDistance) bestDistance = d, best = r;
        }
        benchmark::DoNotOptimize(best);
    }
    st.counters["us/call"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainRailDistances)->Unit(benchmark::kMicrosecond);

}  // namespace
