// One rolling-sphere step (µs; budget 50) among five collidable items that each hold a
// 400-face floor piece (2,000 faces), all of them candidates: n = 0 a ball resting on
// the floor, n = 8 a fast ball clear of contact whose swept query samples its path
// nine times. With Bullet installed the same faces run beside it as five static
// btBvhTriangleMeshShape objects in a btDiscreteDynamicsWorld stepping a btSphereShape
// body at 1/60 s (the fast ball with continuous collision detection on).
#include <benchmark/benchmark.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "Kordwell/physics/KWItemPhysicsSphere.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/TestItemEnv.h"

#if TOVREL_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

using namespace TestSupport;

constexpr int kColumns = 20, kRows = 10;  // a piece: 2 x 20 x 10 = 400 faces, spacing 0.5
constexpr int kItems = 5;
constexpr float kSpacing = 0.5f;
constexpr float kRadius = 0.5f;
// The pieces lie side by side along x, 1 unit apart, so each one reaches the middle.
float PieceX(int item) { return float(item - 2) * 1.0f - 5.0f; }
const KWVector kStart{0.0f, kRadius, 2.5f, 1.0f};
constexpr float kFastSpeed = 3.3f;  // units a step: 3.3 / (0.8 x 0.5) = 8 samples

struct Piece {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<uint16_t, 3>> faces;
    Piece()
    {
        for (int z = 0; z <= kRows; ++z)
            for (int x = 0; x <= kColumns; ++x) points.push_back({float(x) * kSpacing, 0.0f, float(z) * kSpacing});
        auto at = [](int x, int z) { return uint16_t(z * (kColumns + 1) + x); };
        for (int z = 0; z < kRows; ++z)
            for (int x = 0; x < kColumns; ++x) {
                faces.push_back({at(x, z), at(x, z + 1), at(x + 1, z + 1)});
                faces.push_back({at(x, z), at(x + 1, z + 1), at(x + 1, z)});
            }
    }
};

const Piece& ThePiece()
{
    static const Piece piece;
    return piece;
}

KWSphereSettings Settings()
{
    return {kRadius, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, FLT_MAX, 0.0f, 0.0f};
}

// The world: the environment, the five items with the piece, the ball.
struct SphereWorld {
    std::unique_ptr<GeoImageFixture> file;
    TestItemEnv* env = nullptr;
    KWItem* ball = nullptr;
    KWItemPhysicsSphere* sphere = nullptr;

    SphereWorld()
    {
        const Piece& p = ThePiece();
        MeshSpec m;
        for (const auto& v : p.points) m.vertices.push_back({v[0], v[1], v[2], 0, 1, 0, 0, 0});
        m.indices = {0, 1, 2};
        m.flags = 0x101;  // answers queries
        m.boxMin[0] = m.boxMin[1] = m.boxMin[2] = 0;
        m.boxMax[0] = kColumns * kSpacing;
        m.boxMax[1] = 0;
        m.boxMax[2] = kRows * kSpacing;
        m.faceGroups.emplace_back();
        for (const auto& f : p.faces) m.faceGroups[0].faces.push_back({f, 0, 0});
        GeoFileBuilder b;
        b.AddEntityEntry(0x02000001u, b.AddMesh(0, m));
        file = std::make_unique<GeoImageFixture>(b.Build());
        if (!file->Link()) return;
        env = new TestItemEnv;
        for (int i = 0; i < kItems; ++i) {
            auto* item = static_cast<KWItem*>(KWItem::Create());
            item->SetPosition({PieceX(i), 0, 0, 1});
            item->AddAnimator(CreateItemAnimator(file->GeoFile(), 0x02000001u));
            env->AddItem(item, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
        }
        ball = static_cast<KWItem*>(KWItem::Create());
        sphere = new KWItemPhysicsSphere;
        ball->SetPhysics(sphere);
    }
    ~SphereWorld()
    {
        delete ball;
        KWItemEnv::Shutdown();
        delete env;
    }
};

void BM_SphereStep_KW(benchmark::State& state)
{
    SphereWorld world;
    if (!world.sphere) {
        state.SkipWithError("the floor did not link");
        return;
    }
    const bool fast = state.range(0) != 0;
    KWItemPhysicsSphere* s = world.sphere;
    s->Place(kStart, Settings());
    for (auto _ : state) {
        if (fast) {
            // Clear of contact, a little above the floor, moving fast along it.
            s->m_Position = {0.0f, kRadius + 0.05f, 2.5f, 1.0f};
            s->m_Velocity = {kFastSpeed, 0, 0, 0};
            s->m_ClearOfContact = 1;
        } else {
            s->m_Position = kStart;
            s->m_Velocity = {0, -0.0027f, 0, 0};
        }
        s->Step();
        benchmark::DoNotOptimize(s->m_Position);
    }
    state.counters["samples"] = fast ? double(s->SweepSamples()) : 0.0;
}
BENCHMARK(BM_SphereStep_KW)->Arg(0)->Arg(8)->ArgName("n")->Unit(benchmark::kMicrosecond);

#if TOVREL_BENCH_BULLET

void BM_SphereStep_Bullet(benchmark::State& state)
{
    const Piece& p = ThePiece();
    std::vector<float> points;
    for (const auto& v : p.points) points.insert(points.end(), v.begin(), v.end());
    std::vector<int> indices;
    for (const auto& f : p.faces) indices.insert(indices.end(), f.begin(), f.end());
    btTriangleIndexVertexArray array(int(p.faces.size()), indices.data(), 3 * sizeof(int), int(p.points.size()),
                                     points.data(), 3 * sizeof(float));
    btBvhTriangleMeshShape mesh(&array, true);
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.8f, 0));
    std::vector<std::unique_ptr<btRigidBody>> floors;
    for (int i = 0; i < kItems; ++i) {
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(PieceX(i), 0, 0));
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, &mesh);
        info.m_startWorldTransform = t;
        floors.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(floors.back().get());
    }
    btSphereShape ballShape(kRadius);
    btVector3 inertia;
    ballShape.calculateLocalInertia(1, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &ballShape, inertia);
    btRigidBody ball(info);
    ball.setActivationState(DISABLE_DEACTIVATION);
    const bool fast = state.range(0) != 0;
    if (fast) {
        ball.setCcdMotionThreshold(kRadius * 0.8f);
        ball.setCcdSweptSphereRadius(kRadius * 0.9f);
    }
    world.addRigidBody(&ball);
    for (auto _ : state) {
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(0, fast ? kRadius + 0.05f : kRadius, 2.5f));
        ball.setWorldTransform(t);
        ball.setLinearVelocity(fast ? btVector3(kFastSpeed * 60, 0, 0) : btVector3(0, 0, 0));
        world.stepSimulation(1.0f / 60.0f, 0);
        benchmark::DoNotOptimize(ball.getWorldTransform());
    }
    world.removeRigidBody(&ball);
    for (auto& f : floors) world.removeRigidBody(f.get());
}
BENCHMARK(BM_SphereStep_Bullet)->Arg(0)->Arg(8)->ArgName("n")->Unit(benchmark::kMicrosecond);

#endif

}  // namespace
