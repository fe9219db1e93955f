// Collision primitives (ns per test) on the shared case generator's inputs, about
// half of them touching. With Bullet installed each test with a Bullet counterpart
// runs beside it on the same inputs, after a check that both give the same verdict
// away from the touching boundary (margins 0; a capsule's radius is its margin):
// sphere-triangle beside SphereTriangleDetector, capsule- and box-triangle beside
// btGjkPairDetector (GJK-EPA), point-triangle beside the Voronoi simplex solver's
// closest point, line-box beside btRayAabb in the box's frame. Segment-segment,
// segment-triangle and the rounded rectangle have no counterpart: ns only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWDistance.h"
#include "Kordwell/physics/KWOverlapTests.h"
#include "tests/support/engine/CollisionCaseGenerator.h"

#if TOVREL_BENCH_BULLET
#include <BulletCollision/CollisionDispatch/SphereTriangleDetector.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <LinearMath/btAabbUtil2.h>
#include <memory>
#endif

namespace {

using TestSupport::CollisionCaseGenerator;
using TestSupport::ShapeTriangleCase;

// Must stay a power of two: the timed loops choose their case with i++ & (kCount - 1), so call
// 1023 takes entry 1023 and call 1024 wraps to entry 0 without a division. With a count such as
// 1000 the mask would skip some entries and repeat others.
constexpr int kCount = 1024;  // inputs cycled through

// The vectors run in parallel, kCount entries each, and index k ties them together: points[k] and
// segments0[k] are tested against the triangle of spheres[k], and line k against boxes[k]. A new
// vector must be filled in the same loop to keep that pairing.
struct Inputs {
    std::vector<ShapeTriangleCase> spheres, capsules, boxes, rectangles;
    std::vector<KWSegment> segments0, segments1;
    std::vector<KWVector> points, lineOrigins, lineDirections;

    Inputs()
    {
        // One generator built from a fixed number feeds all the vectors, so the KW and the Bullet
        // benchmarks work on the same cases.
        CollisionCaseGenerator gen(4242);
        for (int i = 0; i < kCount; ++i) {
            spheres.push_back(gen.MixedCase(KWShapeType::Sphere, i));
            capsules.push_back(gen.MixedCase(KWShapeType::Capsule, i));
            boxes.push_back(gen.MixedCase(KWShapeType::OrientedBox, i));
            rectangles.push_back(gen.MixedCase(KWShapeType::RoundedRectangle, i));
            segments0.push_back(gen.Segment(2.0f));
            segments1.push_back(gen.Segment(2.0f));
            points.push_back(gen.Point(3.0f));
            // Lines aimed near the box's centre: about half pass through it.
            const KWVector& centre = boxes.back().shape.m_Slots[0];
            const KWVector origin = centre + gen.UnitVector() * 4.0f;
            lineOrigins.push_back(origin);
            // The direction is left unnormalised: it reaches from the origin to the aimed point,
            // so origin + 1 * direction is that point near the box's centre.
            lineDirections.push_back(centre + gen.Point(0.9f) - origin);
        }
    }
};

// The static is built on the first call and shared afterwards. Benchmarks fetch it before their
// timed loop starts, which keeps case generation out of the measured time.
const Inputs& In()
{
    static const Inputs inputs;
    return inputs;
}

// Timed loop shared by the four shape benchmarks, which differ only in the case list they pass.
// Verdict and depth both go through DoNotOptimize, so the compiler cannot drop the work that
// produces them.
void CollideShapes(benchmark::State& state, const std::vector<ShapeTriangleCase>& cases)
{
    size_t i = 0;
    for (auto _ : state) {
        const ShapeTriangleCase& c = cases[i++ & (kCount - 1)];
        float pen;
        KWVector a, b;
        benchmark::DoNotOptimize(c.shape.CollideTriangle(c.triangle, &pen, &a, &b));
        benchmark::DoNotOptimize(pen);
    }
}

void BM_SphereTriangle_KW(benchmark::State& state) { CollideShapes(state, In().spheres); }
void BM_CapsuleTriangle_KW(benchmark::State& state) { CollideShapes(state, In().capsules); }
void BM_BoxTriangle_KW(benchmark::State& state) { CollideShapes(state, In().boxes); }
void BM_RoundedRectangleTriangle_KW(benchmark::State& state) { CollideShapes(state, In().rectangles); }

// Borrows the triangles of the sphere cases. The points are drawn separately from those triangles,
// so they are not placed to touch them.
void BM_PointTriangle_KW(benchmark::State& state)
{
    const Inputs& in = In();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kCount - 1);
        float s, t;
        benchmark::DoNotOptimize(SquaredDistancePointTriangle(in.points[k], in.spheres[k].triangle, &s, &t));
        benchmark::DoNotOptimize(s);
    }
}

// The intersection call returns a count and writes line parameters to out; the Bullet comparison
// further down takes a count of 2 as a line passing through the box.
void BM_LineOrientedBox_KW(benchmark::State& state)
{
    const Inputs& in = In();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kCount - 1);
        float out[2];
        benchmark::DoNotOptimize(IntersectLineOrientedBox(in.lineOrigins[k], in.lineDirections[k], in.boxes[k].shape, out));
        benchmark::DoNotOptimize(out[0]);
    }
}

void BM_SegmentSegment_KW(benchmark::State& state)
{
    const Inputs& in = In();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kCount - 1);
        float s, t;
        benchmark::DoNotOptimize(SquaredDistanceSegmentSegment(in.segments0[k], in.segments1[k], &s, &t));
        benchmark::DoNotOptimize(s);
    }
}

// Pairs the first segment list with the sphere cases' triangles; r is the third parameter output,
// beside the triangle's s and t.
void BM_SegmentTriangle_KW(benchmark::State& state)
{
    const Inputs& in = In();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kCount - 1);
        float r, s, t;
        benchmark::DoNotOptimize(SquaredDistanceSegmentTriangle(in.segments0[k], in.spheres[k].triangle, &r, &s, &t));
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_SphereTriangle_KW);
BENCHMARK(BM_CapsuleTriangle_KW);
BENCHMARK(BM_BoxTriangle_KW);
BENCHMARK(BM_PointTriangle_KW);
BENCHMARK(BM_LineOrientedBox_KW);
BENCHMARK(BM_SegmentSegment_KW);
BENCHMARK(BM_SegmentTriangle_KW);
BENCHMARK(BM_RoundedRectangleTriangle_KW);

#if TOVREL_BENCH_BULLET

// Drops w, which has no part in Bullet's positions and directions here.
btVector3 Bt(const KWVector& v) { return btVector3(v.x, v.y, v.z); }

// Bullet's form of each case: the shape in its own frame with its placement, and
// the triangle in world space.
struct BulletCase {
    // Both shapes are owned here while the detectors take raw pointers, so a case must outlive any
    // detector built on it.
    std::unique_ptr<btConvexShape> shape;
    std::unique_ptr<btTriangleShape> triangle;
    btTransform placement;
};

// A KWTriangle holds one corner and two edges from it, so the other corners are origin + edge:
// origin (1,0,0) with edge0 (0,2,0) gives (1,2,0).
std::unique_ptr<btTriangleShape> BtTriangle(const KWTriangle& t)
{
    auto tri = std::make_unique<btTriangleShape>(Bt(t.m_Origin), Bt(t.m_Origin + t.m_Edge0), Bt(t.m_Origin + t.m_Edge1));
    // Bullet gives a triangle a non-zero default margin, which would thicken it and make near
    // misses count as touches.
    tri->setMargin(0);
    return tri;
}

// Only the shape gets a placement. The triangle keeps its world coordinates, which is why the
// callers set m_transformB to identity.
BulletCase ToBullet(const ShapeTriangleCase& c)
{
    BulletCase b;
    b.triangle = BtTriangle(c.triangle);
    b.placement.setIdentity();
    // The slots mean different things by type. Sphere: centre, then radius in x. Capsule: start
    // point, axis vector to the other end, radius in x. Box: centre, two axes, and the half
    // extents in slot 3.
    const KWVector* s = c.shape.m_Slots;
    switch (static_cast<KWShapeType>(c.shape.GetType())) {
    case KWShapeType::Sphere: {
        auto sphere = std::make_unique<btSphereShape>(s[1].x);
        b.placement.setOrigin(Bt(s[0]));
        b.shape = std::move(sphere);
        break;
    }
    case KWShapeType::Capsule: {
        // Bullet's capsule height is the distance between the two end centres, without the caps,
        // so the axis length fits as it is. It must not be zero, since the rotation below divides
        // by it.
        const float height = Length3(s[1]);
        b.shape = std::make_unique<btCapsuleShape>(s[2].x, height);  // along its y axis
        // Bullet centres its capsule on its own origin, so the placement is the middle of the
        // axis: start (0,0,0) and axis (2,0,0) give origin (1,0,0), height 2 and a rotation
        // turning y onto x.
        b.placement.setOrigin(Bt(s[0] + s[1] * 0.5f));
        b.placement.setRotation(shortestArcQuat(btVector3(0, 1, 0), Bt(s[1]) / height));
        break;
    }
    // Takes every type other than sphere and capsule and reads its slots as a box's, so pass only
    // oriented boxes here, as BulletInputs does.
    default: {
        auto box = std::make_unique<btBoxShape>(Bt(s[3]));
        // btBoxShape keeps its half extents less the margin and adjusts them when the margin
        // changes; at 0 the core box has the full size of slot 3 and sharp corners.
        box->setMargin(0);
        KWVector z;
        c.shape.GetAxis(&z, 2);
        // btMatrix3x3 takes its elements row by row, so listing the x parts of the three axes
        // first puts the axes in the columns. That maps box space to world space; axes laid out as
        // rows would give the inverse rotation.
        b.placement.setBasis(btMatrix3x3(s[1].x, s[2].x, z.x, s[1].y, s[2].y, z.y, s[1].z, s[2].z, z.z));
        b.placement.setOrigin(Bt(s[0]));
        b.shape = std::move(box);
        break;
    }
    }
    return b;
}

// Entry i is converted from entry i of In(), so both sides can be indexed alike. Constructing this
// builds In() first if nothing has used it yet.
struct BulletInputs {
    std::vector<BulletCase> spheres, capsules, boxes;
    std::vector<std::unique_ptr<btTriangleShape>> pointTriangles;

    BulletInputs()
    {
        const Inputs& in = In();
        for (int i = 0; i < kCount; ++i) {
            spheres.push_back(ToBullet(in.spheres[i]));
            capsules.push_back(ToBullet(in.capsules[i]));
            boxes.push_back(ToBullet(in.boxes[i]));
        }
    }
};

const BulletInputs& BtIn()
{
    static const BulletInputs inputs;
    return inputs;
}

// Bullet's signed distance of one case (negative: penetrating), or a large value
// when it finds no result.
float BulletDistance(const BulletCase& b, bool sphere)
{
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = b.placement;
    input.m_transformB.setIdentity();
    btPointCollector out;
    if (sphere) {
        // The cast holds only for cases made from spheres, so the flag must match the list. With a
        // threshold of 0 the detector reports nothing for a sphere clear of the triangle, which
        // then gets the large value below.
        SphereTriangleDetector detector(static_cast<btSphereShape*>(b.shape.get()), b.triangle.get(), 0);
        detector.getClosestPoints(input, out, nullptr);
    } else {
        btVoronoiSimplexSolver simplex;
        // GJK measures the gap between separated shapes; EPA supplies the depth once they overlap,
        // which comes out as a negative distance.
        btGjkEpaPenetrationDepthSolver epa;
        btGjkPairDetector gjk(b.shape.get(), b.triangle.get(), &simplex, &epa);
        gjk.getClosestPoints(input, out, nullptr);
    }
    // The large value reads as "apart" in Disagreements: it is neither near the boundary nor at or
    // below 0.
    return out.m_hasResult ? out.m_distance : 1e30f;
}

// Counts the cases where the two verdicts differ, leaving out those within 1e-3 of
// touching by either side's measure.
int Disagreements(const std::vector<ShapeTriangleCase>& ours, const std::vector<BulletCase>& theirs, bool sphere)
{
    int differ = 0;
    for (int i = 0; i < kCount; ++i) {
        const ShapeTriangleCase& c = ours[i];
        float pen = 0;
        KWVector a, b;
        const bool kw = c.shape.CollideTriangle(c.triangle, &pen, &a, &b);
        const float d = BulletDistance(theirs[i], sphere);
        // Near zero, rounding alone can tip either verdict: a Bullet distance of 0.0004 is skipped
        // whatever ours says, while -0.02 against a clear miss on our side counts.
        if (std::fabs(d) < 1e-3f || (pen != -FLT_MAX && std::fabs(pen) < 1e-3f)) continue;
        if (kw != (d <= 0.0f)) ++differ;
    }
    return differ;
}

// Runs before timing. On false the benchmark is already marked as failed, and the caller must
// return without entering its loop.
bool CheckAgreement(benchmark::State& state, const std::vector<ShapeTriangleCase>& ours,
                    const std::vector<BulletCase>& theirs, bool sphere)
{
    const int differ = Disagreements(ours, theirs, sphere);
    if (differ == 0) return true;
    char text[96];
    std::snprintf(text, sizeof text, "%d of %d verdicts differ from Bullet's", differ, kCount);
    state.SkipWithError(text);
    return false;
}

void BM_SphereTriangle_Bullet(benchmark::State& state)
{
    const auto& cases = BtIn().spheres;
    if (!CheckAgreement(state, In().spheres, cases, true)) return;
    size_t i = 0;
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformB.setIdentity();
    for (auto _ : state) {
        const BulletCase& b = cases[i++ & (kCount - 1)];
        input.m_transformA = b.placement;
        // A fresh collector for each case: it keeps the smallest distance it has been given, so a
        // reused one would carry an earlier, deeper contact into later cases.
        btPointCollector out;
        SphereTriangleDetector detector(static_cast<btSphereShape*>(b.shape.get()), b.triangle.get(), 0);
        detector.getClosestPoints(input, out, nullptr);
        benchmark::DoNotOptimize(out.m_hasResult);
    }
}

void GjkCases(benchmark::State& state, const std::vector<ShapeTriangleCase>& ours, const std::vector<BulletCase>& cases)
{
    if (!CheckAgreement(state, ours, cases, false)) return;
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    // Built once outside the loop, so its construction is not timed. It holds pointers to both
    // solvers, which therefore have to outlive it.
    btGjkPairDetector gjk(cases[0].shape.get(), cases[0].triangle.get(), &simplex, &epa);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformB.setIdentity();
    size_t i = 0;
    for (auto _ : state) {
        const BulletCase& b = cases[i++ & (kCount - 1)];
        gjk.setMinkowskiA(b.shape.get());
        gjk.setMinkowskiB(b.triangle.get());
        // Gives each case the same starting direction for the search, whatever case came before
        // it.
        gjk.setCachedSeparatingAxis(btVector3(0, 1, 0));
        input.m_transformA = b.placement;
        btPointCollector out;
        gjk.getClosestPoints(input, out, nullptr);
        benchmark::DoNotOptimize(out.m_distance);
    }
}

void BM_CapsuleTriangle_Bullet(benchmark::State& state) { GjkCases(state, In().capsules, BtIn().capsules); }
void BM_BoxTriangle_Bullet(benchmark::State& state) { GjkCases(state, In().boxes, BtIn().boxes); }

// The Voronoi solver's closest point is protected in some releases; a subclass
// reaches it either way.
struct ClosestPointSolver : btVoronoiSimplexSolver {
    bool Closest(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c,
                 btSubSimplexClosestResult& r)
    {
        return closestPtPointTriangle(p, a, b, c, r);
    }
};

void BM_PointTriangle_Bullet(benchmark::State& state)
{
    const Inputs& in = In();
    // Corners and points are converted ahead of time, so the timed loop measures the solver alone.
    // The same pass compares the distances.
    std::vector<btVector3> p, a, b, c;
    ClosestPointSolver solver;
    int differ = 0;
    for (int k = 0; k < kCount; ++k) {
        const KWTriangle& t = in.spheres[k].triangle;
        p.push_back(Bt(in.points[k]));
        a.push_back(Bt(t.m_Origin));
        b.push_back(Bt(t.m_Origin + t.m_Edge0));
        c.push_back(Bt(t.m_Origin + t.m_Edge1));
        btSubSimplexClosestResult r;
        solver.Closest(p[k], a[k], b[k], c[k], r);
        const float theirs = (r.m_closestPointOnSimplex - p[k]).length2();
        const float ours = SquaredDistancePointTriangle(in.points[k], t, nullptr, nullptr);
        // The tolerance is absolute for small squared distances and relative for large ones: 0.001
        // at 0, 0.01 at 9.
        if (std::fabs(theirs - ours) > 1e-3f * (1 + ours)) ++differ;
    }
    if (differ) {
        state.SkipWithError("point-triangle distances differ from Bullet's");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kCount - 1);
        btSubSimplexClosestResult r;
        solver.Closest(p[k], a[k], b[k], c[k], r);
        benchmark::DoNotOptimize(r.m_closestPointOnSimplex);
    }
}

// The line in the box's frame (the same dot products as ours), then Bullet's slab
// test on a long segment along it.
void BM_LineOrientedBox_Bullet(benchmark::State& state)
{
    const Inputs& in = In();
    // Serves both the agreement check and the timed loop. The change of frame stays inside so that
    // it is timed, as it is part of the work in our own call.
    auto hitOf = [&](size_t k, btScalar& param) {
        const KWCollisionShape& box = in.boxes[k].shape;
        KWVector x, y, z;
        box.GetAxis(&x, 0);
        box.GetAxis(&y, 1);
        box.GetAxis(&z, 2);
        const KWVector q = in.lineOrigins[k] - box.m_Slots[0];
        const KWVector& d = in.lineDirections[k];
        const btVector3 p(Dot3(x, q), Dot3(y, q), Dot3(z, q));
        const btVector3 dir(Dot3(x, d), Dot3(y, d), Dot3(z, d));
        const btVector3 h = Bt(box.m_Slots[3]);
        btVector3 normal;
        // btRayAabb reads param as the furthest fraction it may accept and overwrites it on a hit,
        // so it needs resetting to 1 before each call.
        param = 1;
        // The segment runs 1000 directions either way to stand in for a line without ends. A
        // fraction f along it is line parameter 2000 * f - 1000, so the line's origin lies at f =
        // 0.5.
        return btRayAabb(p - dir * 1000, p + dir * 1000, -h, h, param, normal);
    };
    int differ = 0;
    for (size_t k = 0; k < kCount; ++k) {
        btScalar param;
        float out[2];
        if (hitOf(k, param) != (IntersectLineOrientedBox(in.lineOrigins[k], in.lineDirections[k], in.boxes[k].shape, out) == 2))
            ++differ;
    }
    if (differ) {
        state.SkipWithError("line-box verdicts differ from Bullet's");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        btScalar param;
        benchmark::DoNotOptimize(hitOf(i++ & (kCount - 1), param));
        benchmark::DoNotOptimize(param);
    }
}

BENCHMARK(BM_SphereTriangle_Bullet);
BENCHMARK(BM_CapsuleTriangle_Bullet);
BENCHMARK(BM_BoxTriangle_Bullet);
BENCHMARK(BM_PointTriangle_Bullet);
BENCHMARK(BM_LineOrientedBox_Bullet);

#endif

}  // namespace
