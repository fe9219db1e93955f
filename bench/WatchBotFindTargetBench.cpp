// The watch-bot companion's collectable search: FindTarget with 200 collectables within
// 10 units of the player whose lines from the bot are all blocked by the map (a ceiling
// between the bot below and the collectables above), so that every candidate is tested,
// beside a plain loop of 200 nearest-item walks (FindNearestItemNode) and 200 map ray
// queries over the same items. Reported in microseconds per update (budget 500).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GeoFileBuilder;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

// Builds a small world where the bot can see no collectable, then times the companion's search in
// it beside separate list walks and ray queries. The world's constructor makes a map of three
// zones roofed by tiles, adds the player, the pickups above the roof and the bot below it, and
// connects them through the global item environment and player pointers. Because of those globals
// only one world should exist at a time, and its destructor clears them. Each benchmark checks the
// map first, as construction stops early when linking fails.
constexpr int kFindTargetItems = 200, kFindTargetZones = 3;
constexpr HashCode kFindTargetCeiling = 0x02000300u, kFindTargetPickup = 0x47000002u;
constexpr KWVector kFindTargetPlayer = {15.0f, 0.0f, 0.0f, 1.0f};

// Collectable i: within 9 units of the player (horizontally), 2.5 up.
KWVector FindTargetItemAt(int i)
{
    // The radius runs from 1 to 8, and 0.45 squeezes z to within 3.6 of the player, so the items
    // lie over the tiles, which reach 5 either way. For i = 3 the angle is 1.83 and the radius 4,
    // giving about x 18.87, z -0.46.
    const float a = float(i) * 0.61f, r = 1.0f + float(i % 8);
    return {kFindTargetPlayer.x + std::sin(a) * r, 2.5f, std::cos(a) * r * 0.45f, 1.0f};
}

struct FindTargetWorld {
    FindTargetWorld()
    {
        TestSupport::AddPickupDefinition(app.definitions, kFindTargetPickup, 0, 100);
        MapSpec s = MapSpec::Row(kFindTargetZones);
        for (int z = 0; z < kFindTargetZones; ++z) {
            MapSpec::Zone& zone = s.zones[size_t(z)];
            zone.hasObjects = true;
            zone.hasTree = true;
            MapSpec::Placement p;
            p.code = 0x30000000u + HashCode(z);
            // Tile centres at x 5, 15 and 25 with a half-width of 5 roof x 0 to 30 without a gap.
            // At height 1 the roof cuts each line from the bot at 0 to an item at 2.5.
            p.position[0] = 10.0f * float(z) + 5.0f;
            p.position[1] = 1.0f;
            p.entity = kFindTargetCeiling;
            // Taken before the push, so it is the index the new placement will have.
            const uint16_t index = uint16_t(s.placements.size());
            s.placements.push_back(p);
            zone.objects.push_back(index);
            zone.tree.leaves.push_back({index, 8});
        }
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{s}, "LEVEL1", [](GeoFileBuilder& b) {
            // A ceiling tile of two faces, a zone across, with ray geometry.
            TestSupport::MeshSpec tile;
            tile.flags = 0x101;
            tile.boxMin[0] = tile.boxMin[2] = -5.0f;
            tile.boxMax[0] = tile.boxMax[2] = 5.0f;
            tile.boxMin[1] = -0.1f;
            tile.boxMax[1] = 0.1f;
            tile.vertices = {{-5, 0, -5, 0, -1, 0, 0, 0}, {5, 0, -5, 0, -1, 0, 0, 0},
                             {5, 0, 5, 0, -1, 0, 0, 0}, {-5, 0, 5, 0, -1, 0, 0, 0}};
            const int mesh = b.AddMesh(0, tile);
            b.AddFacesBlock(mesh, 1, 1, 2, {{{0, 1, 2, 0}, {0, 2, 3, 0}}});
            b.AddEntityEntry(kFindTargetCeiling, mesh);
        });
        // Leaving here keeps map null, which is what the benchmarks test before touching the
        // companion.
        if (!maps->Linked()) return;
        map = g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        if (!map) return;
        KWGeoMap* g = maps->Map(0);
        KWGeoFileHeader* h = maps->File()->GetImage();
        for (int z = 0; z < kFindTargetZones; ++z) map->m_State.LoadZone(h, g->m_Zones[z], z);
        g->ComputeAllNodeBounds(h);

        // List mask 0 makes AddItem skip SetListMask, so neither the player nor, later, the bot is
        // put on the collectable list.
        player = AddItem(kFindTargetPlayer, 0);
        auto* playerHandler = static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create());
        player->SetHandler(playerHandler);
        g_PlayerItem = player;
        g_PlayerHandler = playerHandler;
        for (int i = 0; i < kFindTargetItems; ++i) {
            // SetListMask takes one bit per list, while the reference walk takes the list's
            // number. The kind word set next has to equal the kind that walk asks for.
            XItem* item = AddItem(FindTargetItemAt(i), 1u << XWatchBotMode_Companion::kCollectableList);
            item->m_HandlerWords[1] = XWatchBotMode_Companion::kCollectableKind;
            auto* pickup = static_cast<XItemHandler_Pickup*>(XItemHandler_Pickup::s_Class.Create());
            pickup->m_PickupId = kFindTargetPickup;
            pickup->m_Amount = 1;
            item->SetHandler(pickup);
        }
        bot = AddItem({kFindTargetPlayer.x, 0.0f, 1.0f, 1.0f}, 0);
        companion = std::make_unique<XWatchBotMode_Companion>(nullptr);
        companion->m_pItem = bot;
        companion->m_pOwner = player;
    }
    ~FindTargetWorld()
    {
        // The companion goes first because it points at the bot and the player. The global
        // pointers are cleared before the items go, and the maps are released while the fixture
        // that holds their file still exists, since members are destroyed only after this body.
        companion.reset();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
    }
    static XItem* AddItem(const KWVector& at, uint32_t lists)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        if (lists) item->SetListMask(lists);
        return item;
    }
    TestSupport::InventoryApp app;
    std::unique_ptr<MapFileFixture> maps;
    KWItemAnimator_Map* map = nullptr;
    XItem* player = nullptr;
    XItem* bot = nullptr;
    std::unique_ptr<XWatchBotMode_Companion> companion;
};

void BM_WatchBotFindTarget(benchmark::State& st)
{
    FindTargetWorld world;
    if (!world.map) {
        st.SkipWithError("the map did not link");
        return;
    }
    // Every line blocked: the search tests every candidate and finds none.
    if (world.companion->FindTarget() || world.companion->m_Candidates.GetCount() != kFindTargetItems) {
        // A visible item or a missing candidate would change the amount of work and make the
        // timing unrepresentative. The check also runs the search once before timing begins.
        st.SkipWithError("not every collectable was a blocked candidate");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(world.companion->FindTarget());
    // Inverting the rate gives time per iteration, and 1e-6 turns seconds into microseconds: 1,000
    // iterations in 0.25 s give 0.001 / 0.25 = 0.004, inverted to 250.
    st.counters["us/update"] = benchmark::Counter(double(st.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_WatchBotFindTarget)->Unit(benchmark::kMicrosecond);

// Reference: 200 nearest-item walks of the list, each after the last one found, and a
// map ray query from the bot to each item found.
void BM_WatchBotPlainWalkAndRays(benchmark::State& st)
{
    FindTargetWorld world;
    if (!world.map) {
        st.SkipWithError("the map did not link");
        return;
    }
    KWItemEnv* env = KWItemEnv::GetInstance();
    const KWVector from = world.bot->m_Position;
    for (auto _ : st) {
        int hits = 0;
        KWListNodeEx* node = nullptr;
        for (int i = 0; i < kFindTargetItems; ++i) {
            float d = 0.0f;
            node = g_GameItemEnv.FindNearestItemNode(XWatchBotMode_Companion::kCollectableList, kFindTargetPlayer,
                                                     XWatchBotMode_Companion::kCollectableKind, true, &d, nullptr);
            const XItem* item = XItem::FromGameNode(node);
            // With no item found, the i-th layout position is used, so each pass still casts 200
            // rays. The target is 0.5 above the item, at height 3.
            const KWVector to = (item ? item->m_Position : FindTargetItemAt(i)) + KWVector{0, 0.5f, 0, 0};
            KWVector delta = to - from;
            delta.w = 0.0f;
            KWRayQuery ray;
            ray.Init(from, delta, 0, 0, 0, 0);
            // One hit is enough to call the line blocked, so the nearest one is not needed.
            ray.m_StopAtFirstHit = 1;
            env->RayQueryMap(&ray, 0);
            hits += ray.IsHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    st.counters["us/update"] = benchmark::Counter(double(st.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_WatchBotPlainWalkAndRays)->Unit(benchmark::kMicrosecond);

}  // namespace
