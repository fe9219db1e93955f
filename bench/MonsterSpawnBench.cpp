// Spawning a dog bot: its factory (the handler's block and the AI manager's
// registration), the reset (the default idle, then the builder's 12 states), the spawn
// step (the character table's row through the application's data handle) and the
// handler's deletion with its 13 states, on an item of the AI arena that stays. Beside it
// the allocation floor: MemAlloc and MemFree of the same number and sizes of blocks as
// one spawn keeps (found by walking the heap before and after a spawn). The ratio is
// what the spawn costs over its own allocations.
#include <benchmark/benchmark.h>

#include <cstring>
#include <set>
#include <vector>

#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/RegisteredGeoFile.h"

namespace {

// The character table with the dog bot's row (type 5, row 0): its file, health 3,
// attack priority 20, magnet weight 40, scrap 2.
TestSupport::GeoFileBuilder SpawnBenchTable()
{
    using TestSupport::GameDataSet;
    std::vector<uint8_t> row(24, 0);
    std::memcpy(row.data(), &GameDataSet::kCharacterFile, 4);
    row[8] = 3;
    row[9] = 20;
    row[20] = 40;
    row[21] = 2;
    TestSupport::GeoFileBuilder b(GameDataSet::kCharacterTableFile);
    b.AddEntry(TestSupport::kGeoType20, GameDataSet::kCharacterTableEntity,
               b.AddItemList(0, {TestSupport::GeoFileBuilder::DataItem{true, 1, row}}));
    return b;
}

struct SpawnBenchWorld {
    TestSupport::AIArena arena;
    TestSupport::RegisteredGeoFile table{SpawnBenchTable()};
    XItem* item = nullptr;
    KWItemHandler* own = nullptr;
    bool ready = false;

    SpawnBenchWorld()
    {
        XGeoFileHandle& handle = arena.m_App.m_DataHandles[XGameApp::kCharacterTable];
        if (!arena.Ready() || !table.linked ||
            !handle.Open(TestSupport::GameDataSet::kCharacterTableFile,
                         TestSupport::GameDataSet::kCharacterTableEntity, false))
            return;
        XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
        if (!c) return;
        item = c->GetItem();
        own = item->m_pHandler;
        ready = true;
    }
    ~SpawnBenchWorld()
    {
        if (item) item->SetHandler(own);
        arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Release();
    }
    // Factory, reset and spawn step on the arena's item (variant 0, as its spawner sets).
    XItemHandler_Monster* Spawn()
    {
        auto* dog = static_cast<XItemHandler_Monster*>(XItemHandler_Monster_Dogbot::s_Class.Create());
        if (!dog) return nullptr;
        item->SetHandler(dog);
        dog->SetUp();
        dog->m_Variant = 0;
        dog->OnSpawned(nullptr);
        return dog;
    }
    void Remove(XItemHandler_Monster* dog)
    {
        delete dog;
        item->SetHandler(own);
    }
};

// The current heap's allocated blocks by header.
std::set<KWBlockHeader*> AllocatedBlocks()
{
    std::set<KWBlockHeader*> blocks;
    for (KWBlockHeader* h = g_CurrentHeap->m_pFirst; h < g_CurrentHeap->m_pEnd; h = h->Next())
        if (!h->IsFree()) blocks.insert(h);
    return blocks;
}

void BM_MonsterSpawn(benchmark::State& state)
{
    SpawnBenchWorld world;
    if (!world.ready) {
        state.SkipWithError("the arena or the character table did not load");
        return;
    }
    int states = 0, health = 0;
    for (auto _ : state) {
        XItemHandler_Monster* dog = world.Spawn();
        states = dog->m_MainList.GetCount();
        health = dog->m_HealthByte;
        world.Remove(dog);
    }
    state.counters["states"] = states;
    state.counters["health"] = health;
}
BENCHMARK(BM_MonsterSpawn)->Unit(benchmark::kNanosecond);

// Reference: the blocks one spawn keeps (in address order), allocated, then freed.
void BM_MonsterSpawnAllocations(benchmark::State& state)
{
    std::vector<uint32_t> sizes;
    {
        SpawnBenchWorld world;
        if (!world.ready) {
            state.SkipWithError("the arena or the character table did not load");
            return;
        }
        const std::set<KWBlockHeader*> before = AllocatedBlocks();
        XItemHandler_Monster* dog = world.Spawn();
        for (KWBlockHeader* h : AllocatedBlocks())
            if (!before.count(h)) sizes.push_back(h->Size());
        world.Remove(dog);
    }
    std::vector<void*> blocks(sizes.size());
    uint32_t bytes = 0;
    for (uint32_t size : sizes) bytes += size;
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) blocks[i] = MemAlloc(sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) MemFree(block);
    }
    state.counters["blocks"] = double(sizes.size());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MonsterSpawnAllocations)->Unit(benchmark::kNanosecond);

}  // namespace
