// Map ray queries: 1,000 short downward rays through a map of 200 zones in a row holding
// 2,000 placed objects (ten a zone, each a two-face mesh with ray geometry, listed in its
// zone's object tree), through the map animator's ray query (zones along the segment,
// their object trees, box tests, mesh casts), beside a brute-force loop that tests the
// segment against the box of every object of the map. Both report rays per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWLevelChoice.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GeoFileBuilder;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
// Builds a map in memory, loads its zones and fires one fixed batch of rays at it, through the
// animator's query in one benchmark and box by box in the other. MapWorld's constructor does the
// set-up, and each benchmark makes its own instance from the same seed, so both see the same
// objects and rays. A null map pointer after construction means the set-up failed, and both check
// it before timing.
constexpr HashCode kTile = 0x02000200u;
constexpr int kZones = 200, kPerZone = 10, kRays = 1000;

struct MapWorld {
    MapWorld()
    {
        env = std::make_unique<TestSupport::TestItemEnv>();
        MapSpec s = MapSpec::Row(kZones);
        for (int z = 0; z < kZones; ++z) {
            MapSpec::Zone& zone = s.zones[size_t(z)];
            zone.hasObjects = true;
            zone.hasTree = true;
            for (int k = 0; k < kPerZone; ++k) {
                MapSpec::Placement p;
                p.code = 0x30000000u + HashCode(z * kPerZone + k);
                // Objects stand one unit apart along x, ten to each 10-unit stretch, with height
                // and depth varied. Object 7 of zone 3 has code 0x30000000 + 37 and stands at
                // (37.5, 2, 0).
                p.position[0] = 10.0f * float(z) + 0.5f + float(k);
                p.position[1] = 1.0f + float(k % 3);
                p.position[2] = float(k % 5) - 2.0f;
                p.entity = kTile;
                // Taken before the push, so it is the new placement's own position in the list;
                // the highest, 1999, fits 16 bits.
                const uint16_t index = uint16_t(s.placements.size());
                s.placements.push_back(p);
                zone.objects.push_back(index);
                zone.tree.leaves.push_back({index, 8});
            }
        }
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{s}, "LEVEL1", [](GeoFileBuilder& b) {
            // A horizontal tile of two faces, 0.8 across, with ray geometry.
            TestSupport::MeshSpec tile;
            tile.flags = 0x101;
            tile.boxMin[0] = tile.boxMin[2] = -0.4f;
            tile.boxMax[0] = tile.boxMax[2] = 0.4f;
            tile.boxMin[1] = -0.1f;
            tile.boxMax[1] = 0.1f;
            tile.vertices = {{-0.4f, 0, -0.4f, 0, 1, 0, 0, 0}, {0.4f, 0, -0.4f, 0, 1, 0, 0, 0},
                             {0.4f, 0, 0.4f, 0, 1, 0, 0, 0}, {-0.4f, 0, 0.4f, 0, 1, 0, 0, 0}};
            const int mesh = b.AddMesh(0, tile);
            // Two triangles sharing the diagonal from corner 0 to corner 2 cover the square.
            b.AddFacesBlock(mesh, 1, 1, 2, {{{0, 1, 2, 0}, {0, 2, 3, 0}}});
            b.AddEntityEntry(kTile, mesh);
        });
        if (!maps->Linked()) return;
        map = env->AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        if (!map) return;
        KWGeoMap* g = maps->Map(0);
        KWGeoFileHeader* h = maps->File()->GetImage();
        for (int z = 0; z < kZones; ++z) map->m_State.LoadZone(h, g->m_Zones[z], z);
        g->ComputeAllNodeBounds(h);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> along(0.0f, 10.0f * kZones), across(-4.0f, 4.0f), lean(-1.0f, 1.0f);
        for (int r = 0; r < kRays; ++r) {
            // Rays start at height 9 and fall 8.5 to 0.5, below the lowest tiles at 1, so they
            // pass each tile height. The lean may carry one into the next zone: from x = 9.8 with
            // 0.7 it ends at 10.5. Starts reach 4 to either side while the tiles end at 2.4, so
            // rays can miss.
            starts.push_back({along(random), 9.0f, across(random), 1.0f});
            deltas.push_back({lean(random), -8.5f, lean(random), 0.0f});
        }
    }
    // The environment lets go of the map here because members are destroyed in reverse order:
    // maps, which owns the file, goes before env.
    ~MapWorld()
    {
        if (env) env->ReleaseMaps();
        KWItemEnv::Shutdown();
    }
    std::unique_ptr<TestSupport::TestItemEnv> env;
    std::unique_ptr<MapFileFixture> maps;
    KWItemAnimator_Map* map = nullptr;
    std::vector<KWVector> starts, deltas;
};

void BM_MapRayQuery(benchmark::State& state)
{
    MapWorld w;
    if (!w.map) {
        state.SkipWithError("the map did not link");
        return;
    }
    const KWMatrix identity = KWMatrix::Identity();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int r = 0; r < kRays; ++r) {
            // Built anew for each ray, since the query object also holds the result that IsHit
            // reads.
            KWRayQuery q;
            q.Init(w.starts[size_t(r)], w.deltas[size_t(r)], 0, KWLevelChoice::kUseEntity, 0, 0);
            uint32_t flags = 0;
            w.map->RayQuery(&identity, &q, &flags);
            hits += q.IsHit() ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
    state.counters["hits"] = hits;
}

void BM_BruteForceObjectBoxes(benchmark::State& state)
{
    MapWorld w;
    if (!w.map) {
        state.SkipWithError("the map did not link");
        return;
    }
    const GrowableArray<KWMapObject>& objects = w.map->m_State.m_Objects;
    int crossed = 0;
    for (auto _ : state) {
        crossed = 0;
        for (int r = 0; r < kRays; ++r) {
            const KWVector& s = w.starts[size_t(r)];
            const KWVector& d = w.deltas[size_t(r)];
            // No early exit: a pass makes 1,000 x 2,000 box tests. One ray may count several boxes
            // here, whereas it adds at most one to the other benchmark's hits, so the two counters
            // are not expected to agree.
            for (const KWMapObject& o : objects) crossed += o.m_Box.IntersectsSegment(s, d) ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
    state.counters["boxes crossed"] = crossed;
}

}  // namespace

BENCHMARK(BM_MapRayQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForceObjectBoxes)->Unit(benchmark::kMicrosecond);
