// The AI's frame: XAIManager::Update (one staggered think, the attack choice) plus, for
// each of 50 characters on a 32 x 32 grid mesh, its two state lists (15 states of fixed
// priority, run by selection, update and tick) and its eight nav-mesh probe traces.
// Beside it, a plain loop of the same 400 XNavMesh::TraceMove calls and a flat scan of
// the same 750 priorities: the ratio is the framework's overhead. Budget: 1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/core/KWTimer.h"
#include "bench/NavGridBench.h"

namespace {

constexpr int kCharacters = 50, kStates = 15, kProbes = 8;
constexpr uint32_t kGrid = 32;
constexpr HashCode kMeshId = 0x0B000001;

// A state of fixed priority that does nothing but take part in the selection.
class AIBenchState : public AI_Controller {
public:
    explicit AIBenchState(uint8_t priority) { SetBasePriority(priority); }
};

KWVector CharacterPosition(int i) { return {2.0f + float(i % 10) * 3.0f, 0.0f, 2.0f + float(i / 10) * 6.0f, 0.0f}; }

struct AIBenchWorld {
    NavBench::OurGrid grid{kGrid, kGrid};
    std::vector<XItem*> items;

    AIBenchWorld()
    {
        // The grid as the level's one navigation mesh, found for the frames the
        // benchmark runs (its frame count stands still).
        g_NavMeshList.Resize(1);
        XNavMesh& mesh = g_NavMeshList.At(0);
        mesh.m_Id = kMeshId;
        mesh.m_pEntity = grid.mesh;
        mesh.m_FrameStamp = g_Timer.m_FrameCount;
        for (int i = 0; i < kCharacters; ++i) {
            auto* item = static_cast<XItem*>(XItem::Create());
            auto* c = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::Create());
            item->SetHandler(c);
            item->m_Position = CharacterPosition(i);
            item->m_Flags &= ~uint16_t(KWPlacementItem::FLAG_FRESH);
            c->SetUp();
            // 14 more states after the default idle, priorities spread so that the
            // selection walks them all.
            for (int s = 1; s < kStates; ++s) c->AddController(new AIBenchState(uint8_t(2 + (s * 7 + i) % 13)), 0);
            c->m_NavMesh = int32_t(kMeshId);
            c->TrackTriangle();
            items.push_back(item);
        }
    }
    ~AIBenchWorld()
    {
        for (XItem* item : items) delete item;
        g_NavMeshList.Resize(0);
    }
};

void BM_AIFrame(benchmark::State& state)
{
    AIBenchWorld world;
    for (auto _ : state) {
        g_AIManager.Update();
        for (XItem* item : world.items) {
            auto* c = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
            c->m_MainList.Update();
            c->m_SecondList.Update();
            c->KeepOnNavMesh();
        }
    }
    state.counters["characters"] = kCharacters;
}
BENCHMARK(BM_AIFrame)->Unit(benchmark::kMicrosecond);

// Reference: the same traces and priorities without the framework.
void BM_AIFrameReference(benchmark::State& state)
{
    AIBenchWorld world;
    XNavMesh& mesh = g_NavMeshList.At(0);
    std::vector<int32_t> triangles;
    std::vector<uint8_t> priorities;
    for (XItem* item : world.items) {
        auto* c = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
        triangles.push_back(c->m_Triangle);
        for (int s = 0; s < c->m_MainList.GetCount(); ++s) priorities.push_back(c->m_MainList.At(s)->GetBasePriority());
    }
    const float d = 0.70710677f * 0.75f;
    const KWVector probes[kProbes] = {{0, 0, 0.75f, 0}, {d, 0, d, 0},   {0.75f, 0, 0, 0}, {-d, 0, d, 0},
                                      {0, 0, -0.75f, 0}, {d, 0, -d, 0}, {-0.75f, 0, 0, 0}, {-d, 0, -d, 0}};
    for (auto _ : state) {
        int blocked = 0;
        for (size_t i = 0; i < world.items.size(); ++i) {
            const KWVector at = world.items[i]->m_Position;
            for (const KWVector& p : probes) {
                KWVector out, edge;
                blocked += !mesh.TraceMove(at, at + p, &out, triangles[i], &edge, false);
            }
        }
        uint8_t best = 0;
        for (uint8_t p : priorities) best = p > best ? p : best;
        benchmark::DoNotOptimize(blocked);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_AIFrameReference)->Unit(benchmark::kMicrosecond);

}  // namespace
