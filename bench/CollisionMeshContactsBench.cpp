// Contact generation of one body against a 10,000-face mesh entity (faces a second):
// KWCollisionList::CollideMeshes for a sphere and for a capsule, each sunk into a bumpy
// grid floor. With Bullet installed the same faces run beside it through Bullet's own
// detectors (SphereTriangleDetector for the sphere, btGjkPairDetector with GJK-EPA for
// the capsule): once in a plain loop with the same face-box cull as ours (the goal: at
// least as fast), and once through btBvhTriangleMeshShape::processAllTriangles, whose
// tree visits only the faces near the shape's box.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

#if TOVREL_BENCH_BULLET
#include <BulletCollision/CollisionDispatch/SphereTriangleDetector.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#endif

namespace {

using namespace TestSupport;

constexpr int kColumns = 50, kRows = 100;  // quads: 2 x 50 x 100 = 10,000 faces
constexpr int kFaces = 2 * kColumns * kRows;

float Height(int x, int z) { return 0.2f * std::sin(float(x) * 0.7f) * std::cos(float(z) * 0.45f); }

// The floor: vertices on a (kColumns + 1) x (kRows + 1) grid of spacing 1, two faces a
// quad, in one face group.
struct Floor {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<uint16_t, 3>> faces;

    Floor()
    {
        for (int z = 0; z <= kRows; ++z)
            for (int x = 0; x <= kColumns; ++x) points.push_back({float(x), Height(x, z), float(z)});
        auto at = [](int x, int z) { return uint16_t(z * (kColumns + 1) + x); };
        for (int z = 0; z < kRows; ++z)
            for (int x = 0; x < kColumns; ++x) {
                faces.push_back({at(x, z), at(x, z + 1), at(x + 1, z + 1)});
                faces.push_back({at(x, z), at(x + 1, z + 1), at(x + 1, z)});
            }
    }
};

const Floor& TheFloor()
{
    static const Floor floor;
    return floor;
}

// The floor as a linked mesh entity.
struct FloorFile {
    std::unique_ptr<GeoImageFixture> file;
    KWGeoBaseEntity* entity = nullptr;

    FloorFile()
    {
        const Floor& f = TheFloor();
        MeshSpec m;
        for (const auto& p : f.points) m.vertices.push_back({p[0], p[1], p[2], 0, 1, 0, 0, 0});
        m.indices = {0, 1, 2};
        m.boxMin[0] = 0;
        m.boxMin[1] = -0.2f;
        m.boxMin[2] = 0;
        m.boxMax[0] = kColumns;
        m.boxMax[1] = 0.2f;
        m.boxMax[2] = kRows;
        m.faceGroups.emplace_back();
        for (const auto& face : f.faces) m.faceGroups[0].faces.push_back({face, 0, 0});
        GeoFileBuilder b;
        b.AddEntityEntry(0x02000001u, b.AddMesh(0, m));
        file = std::make_unique<GeoImageFixture>(b.Build());
        if (file->Link()) entity = file->Header()->FindEntity(0x02000001u)->m_Entry.Target<KWGeoBaseEntity>();
    }
};

// The two bodies, placed near the middle of the floor and sunk into it.
const KWVector kCentre{25.3f, 0.6f, 50.4f, 0.0f};
KWCollisionShape Shape(bool capsule)
{
    return capsule ? KWCollisionShape::MakeCapsule({-0.8f, 0, -0.4f, 0}, {1.6f, 0, 0.8f, 0}, 0.7f)
                   : KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.9f);
}

void BM_CollideMeshes_KW(benchmark::State& state)
{
    FloorFile floor;
    if (!floor.entity) {
        state.SkipWithError("the floor did not link");
        return;
    }
    const KWCollisionShape shape = Shape(state.range(0) != 0);
    KWMatrix placement = KWMatrix::Identity();
    placement.SetRow(3, {kCentre.x, kCentre.y, kCentre.z, 1});
    uint32_t contacts = 0;
    for (auto _ : state) {
        KWCollisionList list;
        list.Init();
        list.m_pShapes = &shape;
        list.m_ShapeCount = 1;
        list.m_Placement = placement;
        list.ComputeBoundingSphere(placement, 4);
        list.m_Matrix = KWMatrix::Identity();
        floor.entity->GatherCollisionCandidates(&list, nullptr, 0, 0);
        list.CollideMeshes();
        contacts = list.m_ContactCount;
        benchmark::DoNotOptimize(contacts);
    }
    state.counters["contacts"] = contacts;
    state.SetItemsProcessed(int64_t(state.iterations()) * kFaces);
}
BENCHMARK(BM_CollideMeshes_KW)->Arg(0)->Arg(1)->ArgName("capsule");

#if TOVREL_BENCH_BULLET

btVector3 Bt(const std::array<float, 3>& p) { return btVector3(p[0], p[1], p[2]); }

// The comparisons our face cull uses.
float Min3(float a, float b, float c)
{
    const float m = a < b ? a : b;
    return m < c ? m : c;
}
float Max3(float a, float b, float c)
{
    const float m = a > b ? a : b;
    return m > c ? m : c;
}

// One shape against one triangle by Bullet's detector for it; true on a touch.
struct BulletDetector {
    bool capsule;
    btSphereShape sphere{0.9f};
    btCapsuleShape capsuleShape{0.7f, std::sqrt(1.6f * 1.6f + 0.8f * 0.8f)};
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    btTransform placement;

    explicit BulletDetector(bool c) : capsule(c)
    {
        placement.setIdentity();
        placement.setOrigin(btVector3(kCentre.x, kCentre.y, kCentre.z));
        if (capsule) placement.setRotation(shortestArcQuat(btVector3(0, 1, 0), btVector3(1.6f, 0, 0.8f).normalized()));
        sphere.setMargin(0);
    }
    bool Touches(btTriangleShape& tri)
    {
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = placement;
        input.m_transformB.setIdentity();
        btPointCollector out;
        if (!capsule) {
            SphereTriangleDetector detector(&sphere, &tri, 0);
            detector.getClosestPoints(input, out, nullptr);
        } else {
            btGjkPairDetector gjk(&capsuleShape, &tri, &simplex, &epa);
            gjk.getClosestPoints(input, out, nullptr);
        }
        return out.m_hasResult && out.m_distance <= 0.0f;
    }
};

// The plain loop: every face's box against the cube around the body's bounding
// sphere (as ours culls), then the detector.
void BM_CollideMeshes_BulletLoop(benchmark::State& state)
{
    const Floor& f = TheFloor();
    BulletDetector detector(state.range(0) != 0);
    const float r = state.range(0) ? 0.5f * std::sqrt(1.6f * 1.6f + 0.8f * 0.8f) + 0.7f : 0.9f;
    uint32_t contacts = 0;
    for (auto _ : state) {
        contacts = 0;
        for (const auto& face : f.faces) {
            const auto& a = f.points[face[0]];
            const auto& b = f.points[face[1]];
            const auto& c = f.points[face[2]];
            bool out = false;
            for (int k = 0; k < 3 && !out; ++k) {
                const float lo = Min3(a[size_t(k)], b[size_t(k)], c[size_t(k)]);
                const float hi = Max3(a[size_t(k)], b[size_t(k)], c[size_t(k)]);
                const float centre = (&kCentre.x)[k];
                out = lo - centre > r || hi - centre < -r;
            }
            if (out) continue;
            btTriangleShape tri(Bt(a), Bt(b), Bt(c));
            tri.setMargin(0);
            contacts += detector.Touches(tri) ? 1u : 0u;
        }
        benchmark::DoNotOptimize(contacts);
    }
    state.counters["contacts"] = contacts;
    state.SetItemsProcessed(int64_t(state.iterations()) * kFaces);
}
BENCHMARK(BM_CollideMeshes_BulletLoop)->Arg(0)->Arg(1)->ArgName("capsule");

struct TriangleCounter : btTriangleCallback {
    BulletDetector* detector;
    uint32_t contacts = 0;
    void processTriangle(btVector3* t, int, int) override
    {
        btTriangleShape tri(t[0], t[1], t[2]);
        tri.setMargin(0);
        contacts += detector->Touches(tri) ? 1u : 0u;
    }
};

// The same faces in a bounding-volume tree, walked for the body's box.
void BM_CollideMeshes_BulletBvh(benchmark::State& state)
{
    const Floor& f = TheFloor();
    std::vector<float> points;
    for (const auto& p : f.points) points.insert(points.end(), p.begin(), p.end());
    std::vector<int> indices;
    for (const auto& face : f.faces) indices.insert(indices.end(), face.begin(), face.end());
    btTriangleIndexVertexArray array(kFaces, indices.data(), 3 * sizeof(int), int(f.points.size()), points.data(),
                                     3 * sizeof(float));
    btBvhTriangleMeshShape mesh(&array, true);
    BulletDetector detector(state.range(0) != 0);
    const float r = state.range(0) ? 0.5f * std::sqrt(1.6f * 1.6f + 0.8f * 0.8f) + 0.7f : 0.9f;
    const btVector3 c(kCentre.x, kCentre.y, kCentre.z);
    TriangleCounter counter;
    counter.detector = &detector;
    for (auto _ : state) {
        counter.contacts = 0;
        mesh.processAllTriangles(&counter, c - btVector3(r, r, r), c + btVector3(r, r, r));
        benchmark::DoNotOptimize(counter.contacts);
    }
    state.counters["contacts"] = counter.contacts;
    state.SetItemsProcessed(int64_t(state.iterations()) * kFaces);
}
BENCHMARK(BM_CollideMeshes_BulletBvh)->Arg(0)->Arg(1)->ArgName("capsule");

#endif

}  // namespace
