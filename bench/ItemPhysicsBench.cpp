// The game's item physics.
// 1. ResolveItemCollisions over 140 and 400 items spread over a 60 x 60 area (one
//    sphere shape record each), µs per pass, beside the same job done plainly: a
//    std::sort of the positions by x and a sweep with the same 25-unit window and
//    5-unit distance test (pairs counted, no shapes).
// 2. One XItemPhysics update and collision step of an item standing on a 10,000-face
//    floor, beside the same collision-list calls alone (bounding sphere, gathering,
//    contacts, classification, the push-out). Goal: the game layer adds under 20 %.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/TestAnimator.h"

namespace {

using namespace TestSupport;

constexpr float kArea = 60.0f;
constexpr float kWindow = 25.0f, kTestDistance = 5.0f;

class IdleHandler : public XItemHandler {
public:
    bool Update() override { return true; }
};

// The same positions for both sides: a linear congruential stream over the area.
std::vector<KWVector> Positions(int n)
{
    std::vector<KWVector> out;
    uint32_t s = 12345;
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        const float x = next() * kArea, z = next() * kArea;
        out.push_back({x, 0.0f, z, 1.0f});
    }
    return out;
}

struct CollisionWorld {
    explicit CollisionWorld(int n)
    {
        for (const KWVector& p : Positions(n)) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->SetHandler(new IdleHandler);
            item->SetPhysics(static_cast<XItemPhysics*>(XItemPhysics::Create()));
            item->AddAnimator(TestAnimator::MakeSphereLocator(0x10000001, 0.5f));  // the shape query
            item->m_Position = p;
            g_GameItemEnv.AddItemLast(item, 1u << XGameItemEnv::kPhysicsList);
        }
    }
    ~CollisionWorld() { g_GameItemEnv.ClearLevelItems(); }
};

void BM_ResolveItemCollisions(benchmark::State& state)
{
    CollisionWorld world(int(state.range(0)));
    for (auto _ : state) ResolveItemCollisions();
}
BENCHMARK(BM_ResolveItemCollisions)->Arg(140)->Arg(400)->ArgName("items")->Unit(benchmark::kMicrosecond);

void BM_ItemCollisionSortAndSweep_Reference(benchmark::State& state)
{
    const std::vector<KWVector> positions = Positions(int(state.range(0)));
    std::vector<const KWVector*> order(positions.size());
    int pairs = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i) order[i] = &positions[i];
        std::sort(order.begin(), order.end(), [](const KWVector* a, const KWVector* b) { return a->x < b->x; });
        pairs = 0;
        for (size_t i = 0; i < order.size(); ++i)
            for (size_t j = i + 1; j < order.size() && order[j]->x - order[i]->x <= kWindow; ++j) {
                const KWVector d = *order[j] - *order[i];
                if (Dot3(d, d) < kTestDistance * kTestDistance) ++pairs;
            }
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = pairs;
}
BENCHMARK(BM_ItemCollisionSortAndSweep_Reference)->Arg(140)->Arg(400)->ArgName("items")->Unit(benchmark::kMicrosecond);

// A 100 x 50 cell floor (10,000 faces) in the world and an item of radius 0.5 standing
// on its middle.
struct FloorWorld {
    std::unique_ptr<GeoImageFixture> file;
    XItem* mover = nullptr;
    XItemPhysics* physics = nullptr;

    FloorWorld()
    {
        MeshSpec::FloorSpec spec;
        spec.columns = 100;
        spec.rows = 50;
        spec.cell = 1.0f;
        spec.corner = {-50, 0, -25};
        GeoFileBuilder b;
        b.AddEntityEntry(0x02000001u, b.AddMesh(0, MeshSpec::Floor(spec)));
        file = std::make_unique<GeoImageFixture>(b.Build());
        if (!file->Link()) return;
        auto* floor = static_cast<XItem*>(XItem::Create());
        floor->AddAnimator(CreateItemAnimator(file->GeoFile(), 0x02000001u));
        g_GameItemEnv.AddItemLast(floor, 1u << KWItemEnv::COLLIDABLE_LIST);
        mover = static_cast<XItem*>(XItem::Create());
        physics = static_cast<XItemPhysics*>(XItemPhysics::Create());
        mover->SetPhysics(physics);
        physics->SetSphereShape(0.5f);
        mover->m_Position = {0.3f, 0.5f, 0.2f, 1.0f};
        g_GameItemEnv.AddItemLast(mover, 1u << XGameItemEnv::kPhysicsList);
    }
    ~FloorWorld() { g_GameItemEnv.ClearLevelItems(); }
};

void BM_ItemPhysicsStep(benchmark::State& state)
{
    FloorWorld world;
    if (!world.physics) {
        state.SkipWithError("the floor did not link");
        return;
    }
    for (auto _ : state) {
        world.physics->Update();
        world.physics->ResolveCollisions();
    }
    state.counters["ground"] = (world.physics->m_Flags2 & XItemPhysics::CONTACT_GROUND) ? 1 : 0;
}
BENCHMARK(BM_ItemPhysicsStep)->Unit(benchmark::kMicrosecond);

void BM_ItemPhysicsStep_CollisionListAlone(benchmark::State& state)
{
    FloorWorld world;
    if (!world.physics) {
        state.SkipWithError("the floor did not link");
        return;
    }
    const KWCollisionShape shape = KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f);
    KWMatrix placement = KWMatrix::Identity();
    // Where the item stands after its fall of one frame at -3.0.
    placement.SetRow(3, {0.3f, 0.5f - 3.0f / 60.0f, 0.2f, 1.0f});
    KWItemEnv* env = KWItemEnv::GetInstance();
    uint16_t status = 0;
    for (auto _ : state) {
        KWCollisionList list;
        list.Init();
        list.m_pShapes = &shape;
        list.m_ShapeCount = 1;
        list.m_Placement = placement;
        list.ComputeBoundingSphere(placement, 4);
        env->CollideWithMap(&list);
        env->CollideWithItems(&list, world.mover);
        list.CollideMeshes();
        KWVector offset{0, 0, 0, 0};
        status = 0;
        list.ClassifyContacts(0);
        list.CollideShape(nullptr, &offset, &status, 3, nullptr);
        benchmark::DoNotOptimize(offset);
    }
    state.counters["ground"] = (status & 1) ? 1 : 0;
}
BENCHMARK(BM_ItemPhysicsStep_CollisionListAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
