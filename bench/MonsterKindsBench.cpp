// The monster kinds' frames: 30 monsters of ten kinds (three each: the rolling, bouncing,
// spinning, mine, magnet and jumping kinds and the dog bot), their parts attached, on
// the AI arena's 32 x 32 grid mesh, each running its kind's whole frame (the AI
// character's update with its behaviour states, the kind's steps before and after) and
// its physics' move, with the AI manager's think. Beside it the same 30 characters as
// plain monsters (the default idle only) on the same arena: the ratio is what the kinds'
// states and steps cost. Budget: 1 ms a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/RegisteredGeoFile.h"

namespace {

constexpr int kKindsPerRow = 10, kEachKind = 3;

// The part files of the kinds that attach one.
struct MonsterBenchParts {
    std::vector<std::unique_ptr<TestSupport::RegisteredGeoFile>> files;
    MonsterBenchParts()
    {
        const std::pair<HashCode, HashCode> parts[] = {{0x01000031, 0x0200000F}, {0x01000048, 0x0200000F},
                                                       {0x0100004B, 0x02000010}, {0x0100004F, 0x02000039}};
        for (const auto& [file, entity] : parts) Add(file, {entity});
        Add(TestSupport::GameDataSet::kFishFile, {std::begin(TestSupport::GameDataSet::kFishParts),
                                                  std::end(TestSupport::GameDataSet::kFishParts)});
    }
    void Add(HashCode file, const std::vector<HashCode>& objects)
    {
        TestSupport::GeoFileBuilder b(file);
        TestSupport::GameDataSet::AddMonsterParts(b, objects);
        files.push_back(std::make_unique<TestSupport::RegisteredGeoFile>(b));
    }
};

const KWClassRecord* const kBenchKinds[kKindsPerRow] = {
    &XItemHandler_Monster_EB10_RollerBot::s_Class, &XItemHandler_Monster_SpinTop::s_Class,
    &XItemHandler_Monster_EW07_Dodgem::s_Class,    &XItemHandler_Monster_ThiefBot::s_Class,
    &XItemHandler_Monster_EF01_Mine::s_Class,      &XItemHandler_Monster_EQ03_Spider::s_Class,
    &XItemHandler_Monster_EW10_Minion::s_Class,    &XItemHandler_Monster_EB11_MagnaBot::s_Class,
    &XItemHandler_Monster_EM07_PiranhaBot::s_Class, &XItemHandler_Monster_Dogbot::s_Class,
};

struct MonsterBenchWorld {
    MonsterBenchParts parts;
    TestSupport::AIArena arena{32};
    std::vector<XItemHandler_Monster*> monsters;

    explicit MonsterBenchWorld(bool plain)
    {
        for (int i = 0; i < kKindsPerRow * kEachKind; ++i) {
            const KWClassRecord* kind = plain ? &XItemHandler_Monster::s_Class : kBenchKinds[i % kKindsPerRow];
            // In rows across the arena's two zones (x 0..20, z -5..5).
            const KWVector at = arena.At(0.5f + float(i % 10) * 1.8f, 0.5f + float(i / 10) * 3.5f);
            auto* c = static_cast<XItemHandler_Monster*>(arena.AddCharacter(at, kind));
            if (!c) continue;
            c->OnSpawned(nullptr);
            monsters.push_back(c);
        }
    }
    // The monsters whose kind attached a part (the rows' files are all there).
    int Parts() const
    {
        int n = 0;
        for (XItemHandler_Monster* c : monsters) {
            KWItem* item = c->GetItem();
            for (KWItemAnimator* a = item->GetFirstAnimator(); a; a = a->GetNextAnimator())
                if (a != item->GetFirstAnimator()) {
                    ++n;
                    break;
                }
        }
        return n;
    }
    void Frame()
    {
        g_AIManager.Update();
        for (XItemHandler_Monster* c : monsters) {
            c->UpdateActive();
            if (KWItemPhysics* physics = c->GetItem()->m_pPhysics) physics->Update();
        }
    }
};

void BM_MonsterKindsFrame(benchmark::State& state)
{
    MonsterBenchWorld world(false);
    for (auto _ : state) world.Frame();
    state.counters["monsters"] = double(world.monsters.size());
    state.counters["parts"] = double(world.Parts());
}
BENCHMARK(BM_MonsterKindsFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

// Reference: plain monsters, the default idle only, on the same arena.
void BM_MonsterKindsFramePlain(benchmark::State& state)
{
    MonsterBenchWorld world(true);
    for (auto _ : state) world.Frame();
    state.counters["monsters"] = double(world.monsters.size());
}
BENCHMARK(BM_MonsterKindsFramePlain)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
