// The nav-mesh pursuit's staggered think (AI_PursueNavMesh::Think: one straight-move trace
// to the target, which fails at the mesh's edge, then a triangle path copied into the
// state) on grids of 1,000 and 10,000 triangles, from the first triangle to the target
// just beyond the far corner, whose triangle is the last. Its reference is
// BM_NavMeshFindPath (NavMeshBench.cpp): the same path search on the same grid and
// endpoints. Goal: the think within 10 % of the search, plus the copy.
#include <benchmark/benchmark.h>

#include "Code/Game/ai/AI_PursueNavMesh.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/core/KWTimer.h"
#include "bench/NavGridBench.h"

namespace {

constexpr HashCode kPursueMeshId = 0x0B000001;

struct PursueBenchWorld {
    NavBench::OurGrid grid;
    XItem* character = nullptr;
    XItem* player = nullptr;
    AI_PursueNavMesh* pursue = nullptr;

    PursueBenchWorld(uint32_t n, uint32_t m) : grid(n, m)
    {
        // The grid as the level's one navigation mesh, found for the frames the
        // benchmark runs (its frame count stands still).
        g_NavMeshList.Resize(1);
        XNavMesh& mesh = g_NavMeshList.At(0);
        mesh.m_Id = kPursueMeshId;
        mesh.m_pEntity = grid.mesh;
        mesh.m_FrameStamp = g_Timer.m_FrameCount;
        player = static_cast<XItem*>(XItem::Create());
        player->m_Position = KWVector{float(n) + 0.5f, 0.0f, float(m) + 0.5f, 0.0f};
        player->SetHandler(static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create()));
        g_PlayerItem = player;
        g_PlayerHandler = static_cast<XItemHandler_Player*>(player->m_pHandler);
        g_AIManager.m_PlayerNavMesh = int32_t(kPursueMeshId);
        g_AIManager.m_PlayerTriangle = int32_t(grid.spec.triangles.size()) - 1;
        character = static_cast<XItem*>(XItem::Create());
        auto* c = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::Create());
        character->SetHandler(c);
        character->m_Position = KWVector{1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 0.0f};  // triangle 0's centre
        character->m_Flags &= ~uint16_t(KWPlacementItem::FLAG_FRESH);
        c->SetUp();
        // The grid has no region table: the character starts in triangle 0, which the
        // think's tracking keeps, and ignores regions (as the plain search does).
        c->m_NavMesh = int32_t(kPursueMeshId);
        c->m_Triangle = 0;
        c->m_IgnoresRegion = 1;
        pursue = new AI_PursueNavMesh;
        pursue->Setup(c, 1.5f, 0, 5.0f);
        c->AddController(pursue, 0);
    }
    ~PursueBenchWorld()
    {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_AIManager.m_PlayerNavMesh = 0;
        g_AIManager.m_PlayerTriangle = -1;
        delete character;
        delete player;
        g_NavMeshList.Resize(0);
    }
};

void BM_PursueNavMeshThink(benchmark::State& state)
{
    uint32_t n, m;
    NavBench::GridSize(state.range(0), &n, &m);
    PursueBenchWorld world(n, m);
    for (auto _ : state) {
        world.pursue->Think();
        benchmark::DoNotOptimize(world.pursue->m_Path.GetData());
    }
    if (world.pursue->m_Direct || !world.pursue->m_PathFound || world.pursue->m_Path[0] != 0)
        state.SkipWithError("the think did not plan from triangle 0 past a failed trace");
    state.counters["path"] = double(world.pursue->m_Path.GetCount());
}
BENCHMARK(BM_PursueNavMeshThink)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
