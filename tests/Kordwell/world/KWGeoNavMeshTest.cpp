#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoNavMesh.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

// A linked file holding a plain entity at index 0 and the navigation mesh at index 1.
struct NavFile {
    std::unique_ptr<GeoImageFixture> fixture;
    KWGeoNavMeshEntity* mesh = nullptr;

    explicit NavFile(const NavMeshSpec& spec)
    {
        GeoFileBuilder b;
        b.AddEntityEntry(0x02000001u, b.AddEntity(0));
        b.AddEntityEntry(0x02000002u, b.AddNavMesh(0, spec));
        fixture = std::make_unique<GeoImageFixture>(b.Build());
        EXPECT_TRUE(fixture->Link()) << GetGeoLinkContext().m_Message;
        mesh = fixture->Header()->FindEntity(0x02000002u)->m_Entry.Target<KWGeoNavMeshEntity>();
    }

    bool MarksClear() const
    {
        for (uint32_t t = 0; t < mesh->m_TriangleCount; ++t)
            if ((mesh->Triangle(int32_t(t))[0] & KWGeoNavMeshEntity::kMarkMask) || mesh->Triangle(int32_t(t))[3])
                return false;
        return true;
    }
};

std::vector<int32_t> Triangles(const KWNavPath* path)
{
    std::vector<int32_t> out;
    for (const KWNavPathNode* n = path ? path->m_pFirst : nullptr; n; n = n->m_pNext) out.push_back(n->m_Triangle);
    return out;
}

struct PathDeleter {
    void operator()(KWNavPath* p) const { KWGeoNavMeshEntity::DestroyPath(p); }
};
using PathPtr = std::unique_ptr<KWNavPath, PathDeleter>;

// An abstract mesh: every triangle uses vertices 0-2; centres on the x axis give the
// heuristic, the edge costs are explicit.
NavMeshSpec Abstract(const std::vector<std::vector<int32_t>>& neighbours, const std::vector<float>& centreX,
                     const std::vector<std::vector<float>>& costs)
{
    NavMeshSpec s;
    s.vertices = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    for (size_t t = 0; t < neighbours.size(); ++t) {
        s.triangles.push_back({0, 1, 2});
        std::array<int32_t, 3> slots{-1, -1, -1};
        for (size_t k = 0; k < neighbours[t].size(); ++k) slots[k] = neighbours[t][k];
        s.neighbours.push_back(slots);
        s.centres.insert(s.centres.end(), {centreX[t], 0, 0});
        for (size_t k = 0; k < 3; ++k) s.edgeCosts.push_back(k < costs[t].size() ? costs[t][k] : 0.0f);
    }
    return s;
}

// Records the order in which triangles are expanded (the first CanCross of each).
class RecordingFilter : public KWNavPassFilter {
public:
    bool CanCross(KWGeoNavMeshEntity* mesh, int32_t t, int32_t parent, int32_t slot, uint32_t) const override
    {
        if (expanded.empty() || expanded.back() != t) expanded.push_back(t);
        if (t == blockedFrom && parent == blockedParent) return false;
        return KWGeoNavMeshEntity::NotBackToParent(mesh, t, parent, slot);
    }
    mutable std::vector<int32_t> expanded;
    int32_t blockedFrom = -2, blockedParent = -2;
};

// Filters handed to the engine must be statics or engine-heap objects.
RecordingFilter* NewFilter() { return new (MemAlloc(sizeof(RecordingFilter))) RecordingFilter; }
void DeleteFilter(RecordingFilter* f)
{
    f->~RecordingFilter();
    MemFree(f);
}

TEST(NavMesh, InstallationSetsTheRunTimeFields)
{
    NavFile f(NavMeshSpec::Grid(2, 2));
    KWGeoNavMeshEntity* m = f.mesh;
    EXPECT_EQ(m->PassFilter(), &g_NavPassDefault);
    EXPECT_EQ(m->m_RunTime[0], 0.0f);
    EXPECT_EQ(m->m_RunTime[1], -1.0f);
    EXPECT_EQ(m->m_RunTime[2], 0.0f);
    EXPECT_EQ(m->m_RunTime[3], 1.0f);
    EXPECT_EQ(m->m_RunTime[4], 100000.0f);
    EXPECT_EQ(m->m_Paths, 0u);
    EXPECT_EQ(m->m_Entity.GetSurfaceCount(), 8u);
    EXPECT_TRUE(m->m_Entity.IsKindOf(&KWGeoBaseEntity::s_Class));
    m->SetPassFilter(&g_NavPassWithinRegion);
    EXPECT_EQ(m->PassFilter(), &g_NavPassWithinRegion);
    m->SetPassFilter(nullptr);
    EXPECT_EQ(m->PassFilter(), &g_NavPassDefault);
}

TEST(NavMesh, PathsOnAGrid)
{
    NavFile f(NavMeshSpec::Grid(4, 3));
    KWGeoNavMeshEntity* m = f.mesh;
    PathPtr same(m->FindPath(5, 5));
    EXPECT_EQ(Triangles(same.get()), std::vector<int32_t>{5});
    EXPECT_EQ(same->m_pMesh, m);

    PathPtr corner(m->FindPath(0, 23));
    const std::vector<int32_t> tris = Triangles(corner.get());
    ASSERT_GE(tris.size(), 2u);
    EXPECT_EQ(tris.front(), 0);
    EXPECT_EQ(tris.back(), 23);
    for (size_t i = 1; i < tris.size(); ++i) {
        bool linked = false;
        for (int k = 0; k < 3; ++k) linked |= m->Neighbour(tris[i - 1], k) == tris[i];
        EXPECT_TRUE(linked) << i;
    }
    EXPECT_TRUE(f.MarksClear());
    EXPECT_EQ(m->FindPath(0, 24), nullptr);  // no such triangle
}

TEST(NavMesh, UnreachableGoalLeavesEveryMarkClear)
{
    // Two 2 x 1 grids side by side without links between them.
    NavMeshSpec s = NavMeshSpec::Grid(4, 1);
    for (auto& n : s.neighbours)
        for (int32_t& k : n)
            if (k >= 0 && ((&n - s.neighbours.data()) < 4) != (k < 4)) k = -1;
    for (auto& n : s.neighbours) {  // re-pack
        std::array<int32_t, 3> packed{-1, -1, -1};
        size_t j = 0;
        for (int32_t k : n)
            if (k >= 0) packed[j++] = k;
        n = packed;
    }
    NavFile f(s);
    EXPECT_EQ(f.mesh->FindPath(0, 7), nullptr);
    EXPECT_TRUE(f.MarksClear());
    PathPtr p(f.mesh->FindPath(4, 7));
    EXPECT_NE(p, nullptr);
}

TEST(NavMesh, EqualCostsExpandInInsertionOrder)
{
    // 0 reaches 1 and 2 at equal f; the slot order decides which expands first.
    for (bool reversed : {false, true}) {
        const std::vector<int32_t> first = reversed ? std::vector<int32_t>{2, 1} : std::vector<int32_t>{1, 2};
        NavFile f(Abstract({first, {3}, {3}, {}}, {0, 1, 1, 2}, {{1, 1}, {5}, {5}, {}}));
        RecordingFilter* filter = NewFilter();
        f.mesh->SetPassFilter(filter);
        PathPtr p(f.mesh->FindPath(0, 3));
        ASSERT_NE(p, nullptr);
        ASSERT_GE(filter->expanded.size(), 3u);
        EXPECT_EQ(filter->expanded[1], first[0]);
        EXPECT_EQ(filter->expanded[2], first[1]);
        f.mesh->SetPassFilter(nullptr);
        DeleteFilter(filter);
    }
}

TEST(NavMesh, TiesGoToTheNewPathAndClosedTrianglesStayClosed)
{
    // 0 reaches the goal 3 through 1 or 2 at the same cost; 1 is expanded first, so the
    // goal is reached through 1 and then, at an equal cost, through 2, which replaces it.
    NavFile f(Abstract({{1, 2}, {3}, {3}, {}}, {0, 0, 0, 0}, {{1, 1}, {1}, {1}, {}}));
    PathPtr p(f.mesh->FindPath(0, 3));
    EXPECT_EQ(Triangles(p.get()), (std::vector<int32_t>{0, 2, 3}));

    // A one-way ring 0 -> 1 -> 2 -> 0, with the goal 3 behind 2 at a high cost: 2 meets
    // the closed start again at a higher cost and leaves it closed, so each triangle of
    // the ring is expanded once.
    NavFile r(Abstract({{1}, {2}, {0, 3}, {}}, {0, 0, 0, 0}, {{1}, {1}, {1, 10}, {}}));
    PathPtr q(r.mesh->FindPath(0, 3));
    EXPECT_EQ(Triangles(q.get()), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(KWGeoNavMeshEntity::s_LastExpansions, 3u);
    EXPECT_TRUE(r.MarksClear());
}

TEST(NavMesh, RegionsAndDeadEnds)
{
    NavMeshSpec s = NavMeshSpec::Grid(3, 1);  // triangles 0-5 in a row
    s.regions = {{0, 4}, {4, 2}};
    NavFile f(s);
    KWGeoNavMeshEntity* m = f.mesh;
    m->SetPassFilter(&g_NavPassWithinRegion);
    EXPECT_EQ(m->FindPath(0, 5), nullptr);
    PathPtr inside(m->FindPath(0, 3));
    ASSERT_NE(inside, nullptr);
    for (int32_t t : Triangles(inside.get())) EXPECT_LT(t, 4);
    m->SetPassFilter(&g_NavPassAnyRegion);
    EXPECT_NE(PathPtr(m->FindPath(0, 5)), nullptr);
    m->SetPassFilter(nullptr);

    // A triangle in no region cannot expand under the within-region test.
    NavMeshSpec t = NavMeshSpec::Grid(3, 1);
    t.regions = {{2, 4}};
    NavFile g(t);
    g.mesh->SetPassFilter(&g_NavPassWithinRegion);
    EXPECT_EQ(g.mesh->FindPath(0, 1), nullptr);
    EXPECT_EQ(g.mesh->RegionOf(0), -1);

    // The within-region test refuses the way back too: on a zero-cost edge the way back
    // would re-open the parent, and the two would trade places until the bound.
    NavMeshSpec z = Abstract({{1}, {0, 2}, {1}}, {0, 0, 0}, {{0}, {0, 1}, {1}});
    z.regions = {{0, 3}};
    NavFile zf(z);
    zf.mesh->SetPassFilter(&g_NavPassWithinRegion);
    PathPtr across(zf.mesh->FindPath(0, 2));
    EXPECT_EQ(Triangles(across.get()), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(KWGeoNavMeshEntity::s_LastExpansions, 2u);
    zf.mesh->SetPassFilter(nullptr);

    // An empty first slot ends the list even when later slots hold triangles.
    NavFile d(Abstract({{-1, 1}, {}}, {0, 1}, {{1, 1}, {}}));
    EXPECT_EQ(d.mesh->FindPath(0, 1), nullptr);
    EXPECT_TRUE(d.MarksClear());
}

TEST(NavMesh, ReopenedNodesStayValidWhileTheirChildrenLive)
{
    // S=0 reaches A=1 and B=2; A and B reach C=3; C reaches the goal G=4. C is closed
    // through A, then reached again through B at a lower or equal cost; the filter stops
    // the new C from reaching G, so the goal is found through the replaced C.
    for (float costBC : {1.0f, 10.0f}) {
        SCOPED_TRACE(costBC);
        NavFile f(Abstract({{1, 2}, {3}, {3}, {4}, {}}, {0, 0, 300, 200, 0}, {{1, 1}, {10}, {costBC}, {500}, {}}));
        RecordingFilter* filter = NewFilter();
        filter->blockedFrom = 3;
        filter->blockedParent = 2;
        f.mesh->SetPassFilter(filter);
        PathPtr p(f.mesh->FindPath(0, 4));
        EXPECT_EQ(Triangles(p.get()), (std::vector<int32_t>{0, 1, 3, 4}));
        EXPECT_EQ(filter->expanded, (std::vector<int32_t>{0, 1, 3, 2, 3}));
        EXPECT_TRUE(f.MarksClear());
        f.mesh->SetPassFilter(nullptr);
        DeleteFilter(filter);
    }
}

// Grids with jittered vertices (so centre distances differ) and a share of their
// links cut (so detours and unreachable goals occur); no explicit costs or centres:
// the edge costs are the centre distances, where the heuristic is consistent.
NavMeshSpec RandomGrid(std::mt19937& rng, uint32_t n, uint32_t m)
{
    NavMeshSpec s = NavMeshSpec::Grid(n, m);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f), height(-0.5f, 0.5f), chance(0.0f, 1.0f);
    for (size_t v = 0; v < s.vertices.size(); v += 3) {
        s.vertices[v] += jitter(rng);
        s.vertices[v + 1] += height(rng);
        s.vertices[v + 2] += jitter(rng);
    }
    for (size_t t = 0; t < s.neighbours.size(); ++t)
        for (int32_t& k : s.neighbours[t])
            if (k > int32_t(t) && chance(rng) < 0.2f) {
                for (int32_t& back : s.neighbours[size_t(k)])
                    if (back == int32_t(t)) back = -1;
                k = -1;
            }
    for (auto& slots : s.neighbours) {  // re-pack: the first empty slot ends the list
        std::array<int32_t, 3> packed{-1, -1, -1};
        size_t j = 0;
        for (int32_t k : slots)
            if (k >= 0) packed[j++] = k;
        slots = packed;
    }
    return s;
}

// Least costs from start by a plain Dijkstra search over the mesh's own edge costs,
// summed in float from the start as the search sums them; infinity: unreachable.
std::vector<float> LeastCosts(const KWGeoNavMeshEntity* m, int32_t start)
{
    const size_t count = m->m_TriangleCount;
    std::vector<float> cost(count, INFINITY);
    std::vector<bool> done(count, false);
    cost[size_t(start)] = 0.0f;
    for (;;) {
        int32_t u = -1;
        for (size_t t = 0; t < count; ++t)
            if (!done[t] && cost[t] != INFINITY && (u < 0 || cost[t] < cost[size_t(u)])) u = int32_t(t);
        if (u < 0) return cost;
        done[size_t(u)] = true;
        for (int k = 0; k < 3; ++k) {
            const int32_t v = m->Neighbour(u, k);
            if (v < 0) break;
            cost[size_t(v)] = std::min(cost[size_t(v)], cost[size_t(u)] + m->EdgeCost(u, v, k));
        }
    }
}

// The cost of a path, summed along it from the start; infinity when two steps are
// not neighbours.
float PathCost(const KWGeoNavMeshEntity* m, const std::vector<int32_t>& tris)
{
    float g = 0.0f;
    for (size_t i = 1; i < tris.size(); ++i) {
        int slot = -1;
        for (int k = 0; k < 3 && slot < 0; ++k)
            if (m->Neighbour(tris[i - 1], k) == tris[i]) slot = k;
        if (slot < 0) return INFINITY;
        g += m->EdgeCost(tris[i - 1], tris[i], slot);
    }
    return g;
}

TEST(NavMesh, PathsCostWhatDijkstraFindsOnRandomMeshes)
{
    std::mt19937 rng(42);
    int reached = 0, unreachable = 0;
    for (int mesh = 0; mesh < 6; ++mesh) {
        NavFile f(RandomGrid(rng, 9 + uint32_t(mesh), 7));
        KWGeoNavMeshEntity* m = f.mesh;
        std::uniform_int_distribution<int32_t> pick(0, int32_t(m->m_TriangleCount) - 1);
        for (int query = 0; query < 25; ++query) {
            const int32_t start = pick(rng), goal = pick(rng);
            const float least = LeastCosts(m, start)[size_t(goal)];
            PathPtr p(m->FindPath(start, goal));
            ASSERT_TRUE(f.MarksClear());
            if (least == INFINITY) {
                EXPECT_EQ(p, nullptr) << mesh << ": " << start << " to " << goal;
                ++unreachable;
                continue;
            }
            ASSERT_NE(p, nullptr) << mesh << ": " << start << " to " << goal;
            const std::vector<int32_t> tris = Triangles(p.get());
            EXPECT_EQ(tris.front(), start);
            EXPECT_EQ(tris.back(), goal);
            EXPECT_EQ(PathCost(m, tris), least) << mesh << ": " << start << " to " << goal;
            ++reached;
        }
    }
    EXPECT_GT(reached, 100);  // the cuts leave most goals reachable, and some not
    EXPECT_GT(unreachable, 0);
}

TEST(NavMesh, AnOverestimatingHeuristicWouldTakeTheLongerRoute)
{
    // S=0 to G=4 by A=1 (costs 1 + 10 = 11) or by B=2, C=3 (5 + 3 + 4 = 12). Centres on
    // the x axis give a consistent heuristic (10, 10, 5, 2, 0). The route through B and
    // C looks cheaper all along, so G is first reached that way (cost 12) and then
    // replaced through A; a heuristic half as large again would stop at the first.
    NavFile f(Abstract({{1, 2}, {4}, {3}, {4}, {}}, {10, 10, 5, 2, 0}, {{1, 5}, {10}, {3}, {4}, {}}));
    RecordingFilter* filter = NewFilter();
    f.mesh->SetPassFilter(filter);
    PathPtr p(f.mesh->FindPath(0, 4));
    EXPECT_EQ(Triangles(p.get()), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(filter->expanded, (std::vector<int32_t>{0, 2, 3, 1}));
    EXPECT_EQ(KWGeoNavMeshEntity::s_LastExpansions, 4u);
    EXPECT_TRUE(f.MarksClear());
    f.mesh->SetPassFilter(nullptr);
    DeleteFilter(filter);
}

TEST(NavMesh, ZeroCostCycleEndsByTheBound)
{
    // 0-1-2 form a cycle with zero costs; the goal 3 is not linked.
    NavFile f(Abstract({{1, 2}, {2, 0}, {0, 1}, {}}, {0, 1, 2, 3}, {{0, 0}, {0, 0}, {0, 0}, {}}));
    EXPECT_EQ(f.mesh->FindPath(0, 3), nullptr);
    EXPECT_EQ(KWGeoNavMeshEntity::s_LastExpansions, KWGeoNavMeshEntity::kExpansionsPerTriangle * 4);
    EXPECT_TRUE(f.MarksClear());
}

// Stacked floors: the triangle under a point is the nearest floor below it, in either
// index order; the first-hit query answers the first in index order instead.
TEST(NavMesh, TheNearestStackedFloorIsTheOneUnderAPoint)
{
    const struct {
        float heights[2];  // of triangles 0 and 1
        float from;        // the ray's start height
        int32_t under, first;
    } cases[] = {{{0, 4}, 10, 1, 0}, {{4, 0}, 10, 0, 0}, {{0, 4}, 2, 0, 0}, {{4, 0}, 2, 1, 1},
                 // A ray starting on a floor's plane does not hit that floor (distance 0).
                 {{0, 4}, 4, 0, 0}, {{4, 0}, 4, 1, 1}};
    const KWVector down{0, -1, 0, 0};
    for (const auto& c : cases) {
        NavMeshSpec s;
        for (float y : c.heights) s.vertices.insert(s.vertices.end(), {0, y, 0, 0, y, 2, 2, y, 0});
        s.triangles = {{0, 1, 2}, {3, 4, 5}};
        s.neighbours = {{-1, -1, -1}, {-1, -1, -1}};
        NavFile f(s);
        ASSERT_NE(f.mesh, nullptr);
        const KWVector at{0.5f, c.from, 0.5f, 0};
        EXPECT_EQ(f.mesh->FindTriangleUnder(at, down, 100, -1), c.under) << c.heights[0] << " " << c.heights[1] << " " << c.from;
        EXPECT_EQ(f.mesh->RayHitFirstTriangle(at, down, 100, -1), c.first) << c.heights[0] << " " << c.heights[1] << " " << c.from;
    }
}

TEST(NavMesh, TriangleQueries)
{
    NavFile f(NavMeshSpec::Grid(3, 2));
    KWGeoNavMeshEntity* m = f.mesh;
    const KWVector down{0, -1, 0, 0};
    // Cell (1, 0): its lower triangle is 2, the upper 3.
    EXPECT_EQ(m->FindTriangleUnder({1.3f, 10, 0.2f, 0}, down, 100, -1), 2);
    EXPECT_EQ(m->RayHitFirstTriangle({1.8f, 10, 0.9f, 0}, down, 100, -1), 3);
    EXPECT_EQ(m->FindTriangleUnder({1.3f, 10, 0.2f, 0}, down, 5, -1), -1);           // too far
    EXPECT_EQ(m->FindTriangleUnder({1.3f, 10, 0.2f, 0}, {1, 0, 0, 0}, 100, -1), -1);  // parallel
    EXPECT_EQ(m->ContainsPoint({0.2f, 7, 0.2f, 0}, 0, 0, 0), 1u);
    EXPECT_EQ(m->ContainsPoint({0.9f, 7, 0.9f, 0}, 0, 0, 0), 0u);
    EXPECT_EQ(m->ContainsPoint({0.2f, 7, 0.2f, 0}, 0, -1, 0), 0u);
    // From triangle 0 the point in cell (2, 1) lies a few steps away.
    const int32_t near = m->FindTriangleNear({2.2f, 0, 1.2f, 0}, 0, 0, 0, 6, 0, -1);
    EXPECT_EQ(near, 10);
    EXPECT_EQ(m->FindTriangleNear({2.2f, 0, 1.2f, 0}, 0, 0, 0, 1, 0, -1), -1);
    const KWVector c = m->GetTriangleCentre(0);
    EXPECT_NEAR(c.x, 1.0f / 3, 1e-6);
    EXPECT_NEAR(c.z, 1.0f / 3, 1e-6);
}

// Builds the file, lets `tweak` corrupt the mesh's bytes, links it: the link message,
// or "linked" when the link succeeds.
std::string LinkMessage(const NavMeshSpec& spec, const std::function<void(GeoFileBuilder&, int)>& tweak = {})
{
    GeoFileBuilder b;
    b.AddEntityEntry(0x02000001u, b.AddEntity(0));
    const int nav = b.AddNavMesh(0, spec);
    b.AddEntityEntry(0x02000002u, nav);
    if (tweak) tweak(b, nav);
    GeoImageFixture fixture(b.Build());
    return fixture.Link() ? std::string("linked") : std::string(GetGeoLinkContext().m_Message);
}

TEST(NavMesh, LinkRefusesMalformedMeshes)
{
    const NavMeshSpec grid = NavMeshSpec::Grid(2, 1);  // four triangles
    const float nan = std::nanf("");
    const struct {
        const char* name;
        std::function<void(NavMeshSpec&)> edit;
        std::function<void(GeoFileBuilder&, int)> tweak;
        const char* expected;  // part of the message, or "linked"
    } cases[] = {
        {"plain grid", {}, {}, "linked"},
        {"as many triangles as the none index", {}, [](GeoFileBuilder& b, int nav) { b.Put32(nav, 112, 0xFFFFF); },
         "has 1048575 triangles"},
        {"centre not a number",
         [&](NavMeshSpec& s) {
             s.centres.assign(12, 0.5f);
             s.centres[6] = nan;  // triangle 2's x
         },
         {}, "triangle 2 has a centre"},
        {"infinite centre",
         [](NavMeshSpec& s) {
             s.centres.assign(12, 0.5f);
             s.centres[4] = INFINITY;  // triangle 1's y
         },
         {}, "triangle 1 has a centre"},
        {"finite centres", [](NavMeshSpec& s) { s.centres.assign(12, -7.0f); }, {}, "linked"},
        {"more regions than triangles", [](NavMeshSpec& s) { s.regions.assign(5, {0, 1}); }, {},
         "more regions than triangles"},
        {"as many regions as triangles", [](NavMeshSpec& s) { s.regions.assign(4, {0, 1}); }, {}, "linked"},
        {"region ending at the last triangle", [](NavMeshSpec& s) { s.regions = {{1, 3}}; }, {}, "linked"},
        {"region one past the last triangle", [](NavMeshSpec& s) { s.regions = {{1, 4}}; }, {}, "region 0 runs past"},
        {"neighbour index equal to the count", [](NavMeshSpec& s) { s.neighbours[3][2] = 4; }, {}, "neighbour 4 of 4"},
        {"negative cost behind the end of a neighbour list",
         [](NavMeshSpec& s) {
             s.edgeCosts.assign(12, 1.0f);
             s.edgeCosts[1] = -1.0f;  // triangle 0 has one neighbour
         },
         {}, "linked"},
        {"zero cost", [](NavMeshSpec& s) { s.edgeCosts.assign(12, 0.0f); }, {}, "linked"},
        {"infinite cost",
         [](NavMeshSpec& s) {
             s.edgeCosts.assign(12, 1.0f);
             s.edgeCosts[3] = INFINITY;
         },
         {}, "edge cost"},
    };
    for (const auto& c : cases) {
        NavMeshSpec s = grid;
        if (c.edit) c.edit(s);
        const std::string message = LinkMessage(s, c.tweak);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
}

TEST(NavMesh, LinkClearsTheSearchMarksTheFileHolds)
{
    NavMeshSpec s = NavMeshSpec::Grid(2, 1);
    s.triangles[1][0] |= 0xFFF00000u;
    s.triangles[2][0] |= KWGeoNavMeshEntity::kClosed;
    NavFile f(s);
    EXPECT_TRUE(f.MarksClear());
    EXPECT_EQ(f.mesh->VertexIndex(1, 0), NavMeshSpec::Grid(2, 1).triangles[1][0]);
}

// A downward ray restricted to a region sees only that region's triangles; an index
// that names no region means every triangle.
TEST(NavMesh, RayQueriesKeepToTheGivenRegion)
{
    NavMeshSpec s = NavMeshSpec::Grid(3, 1);  // triangles 0-5 in a row
    s.regions = {{0, 2}, {2, 4}};
    NavFile f(s);
    const KWVector down{0, -1, 0, 0};
    const KWVector over2{1.3f, 10, 0.2f, 0};  // over triangle 2 (cell (1, 0), lower)
    const KWVector over0{0.2f, 10, 0.2f, 0};  // over triangle 0
    const struct {
        KWVector from;
        int32_t region, expected;
    } cases[] = {{over2, -1, 2}, {over2, 0, -1}, {over2, 1, 2}, {over2, 2, 2}, {over2, 7, 2},
                 {over0, 0, 0},  {over0, 1, -1}, {over0, 2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(f.mesh->FindTriangleUnder(c.from, down, 100, c.region), c.expected) << c.from.x << " " << c.region;
        EXPECT_EQ(f.mesh->RayHitFirstTriangle(c.from, down, 100, c.region), c.expected) << c.from.x << " " << c.region;
    }
    // A hit exactly at the maximum distance, or behind the origin, is no hit.
    EXPECT_EQ(f.mesh->FindTriangleUnder(over2, down, 10, -1), -1);
    EXPECT_EQ(f.mesh->RayHitFirstTriangle(over2, down, 10, -1), -1);
    EXPECT_EQ(f.mesh->FindTriangleUnder(over2, {0, 1, 0, 0}, 100, -1), -1);
    EXPECT_EQ(f.mesh->RayHitFirstTriangle(over2, {0, 1, 0, 0}, 100, -1), -1);
    EXPECT_EQ(f.mesh->FindTriangleUnder({1.3f, -3, 0.2f, 0}, {0, 1, 0, 0}, 100, -1), 2);
}

// A point is dropped vertically onto the triangle's plane; a point on an edge or a
// corner lies in the triangle.
TEST(NavMesh, ContainsPointDropsThePointVertically)
{
    NavMeshSpec s = NavMeshSpec::Grid(1, 1);  // 0: (0,0,0) (0,0,1) (1,0,0); 1: (1,0,0) (0,0,1) (1,0,1)
    // 2: a ramp rising along x (y = x) over the same footprint as 0.
    s.vertices.insert(s.vertices.end(), {0, 0, 0, 0, 0, 1, 1, 1, 0});
    // 3: a vertical wall in the x-y plane.
    s.vertices.insert(s.vertices.end(), {0, 0, 0, 0, 1, 0, 1, 0, 0});
    s.triangles.push_back({4, 5, 6});
    s.triangles.push_back({7, 8, 9});
    s.neighbours.push_back({-1, -1, -1});
    s.neighbours.push_back({-1, -1, -1});
    NavFile f(s);
    const struct {
        KWVector p;
        int32_t triangle;
        uint32_t expected;
    } cases[] = {
        {{0.2f, 5, 0.2f, 0}, 0, 1},   {{0.5f, 5, 0.5f, 0}, 0, 1},   // on the shared diagonal
        {{0.5f, -5, 0.5f, 0}, 1, 1},  {{0, 3, 0, 0}, 0, 1},         // a corner
        {{0.5f, 3, 0, 0}, 0, 1},      {{0.6f, 3, 0.6f, 0}, 0, 0},
        {{0.6f, 3, 0.6f, 0}, 1, 1},   {{-0.01f, 3, 0.5f, 0}, 0, 0},
        {{0.5f, 3, -0.01f, 0}, 0, 0}, {{0.1f, 5, 0.05f, 0}, 2, 1},  // straight above the ramp
        {{0.8f, -5, 0.1f, 0}, 2, 1},  {{0.6f, 5, 0.6f, 0}, 2, 0},
        {{0.2f, 0.2f, 0, 0}, 3, 0},   // a wall holds no point
        {{0.2f, 5, 0.2f, 0}, 4, 0},   // no such triangle
        {{0.2f, 5, 0.2f, 0}, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.mesh->ContainsPoint(c.p, 0, c.triangle, 0), c.expected)
            << c.triangle << ": " << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(NavMesh, FindTriangleNearCrossesOnlyWhereThePassabilityTestAllows)
{
    NavMeshSpec s = NavMeshSpec::Grid(3, 1);  // triangles 0-5 in a row
    s.regions = {{0, 2}, {2, 4}};
    NavFile f(s);
    KWGeoNavMeshEntity* m = f.mesh;
    const KWVector in4{2.2f, 0, 0.2f, 0};  // cell (2, 0), lower: triangle 4
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 0, 0, 6, 0, -1), 4);
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 4, 0, 0, 0, -1), 4);  // found at the start, no depth needed
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 3, 0, 0, 0, -1), -1);
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 3, 0, 1, 0, -1), 4);
    // Triangle 3's only way to 4 is slot 1; with 4 as its parent it is refused.
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 3, 0, 1, 0, 4), -1);
    EXPECT_EQ(m->FindTriangleNear(in4, 0, -1, 0, 6, 0, -1), -1);
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 6, 0, 6, 0, -1), -1);
    m->SetPassFilter(&g_NavPassWithinRegion);
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 0, 0, 6, 0, -1), -1);  // region 0 ends at triangle 1
    EXPECT_EQ(m->FindTriangleNear(in4, 0, 2, 0, 6, 0, -1), 4);
    m->SetPassFilter(nullptr);
}

TEST(NavMesh, CostsAndCentres)
{
    // Without stored centres a centre is the mean of the corners; without stored costs
    // an edge costs the distance between the two centres.
    NavFile g(NavMeshSpec::Grid(1, 1));
    KWGeoNavMeshEntity* m = g.mesh;
    const KWVector c1 = m->GetTriangleCentre(1);  // corners (1,0,0) (0,0,1) (1,0,1)
    EXPECT_NEAR(c1.x, 2.0f / 3, 1e-6);
    EXPECT_NEAR(c1.y, 0.0f, 1e-6);
    EXPECT_NEAR(c1.z, 2.0f / 3, 1e-6);
    EXPECT_NEAR(m->EdgeCost(0, 1, 0), std::sqrt(2.0f) / 3, 1e-6);
    EXPECT_NEAR(m->Heuristic(1, 0), std::sqrt(2.0f) / 3, 1e-6);
    EXPECT_EQ(m->Heuristic(1, 1), 0.0f);
    EXPECT_NEAR(g_NavCost.EdgeCost(m, 0, 1, 0), std::sqrt(2.0f) / 3, 1e-6);

    // Stored centres and costs are used as they are.
    NavMeshSpec s = Abstract({{1, 2}, {0}, {0}}, {0, 3, -4}, {{7, 2}, {5}, {6}});
    s.centres[4] = 4;  // triangle 1's centre: (3, 4, 0)
    NavFile f(s);
    KWGeoNavMeshEntity* a = f.mesh;
    const KWVector c = a->GetTriangleCentre(1);
    EXPECT_EQ(c.x, 3.0f);
    EXPECT_EQ(c.y, 4.0f);
    EXPECT_EQ(a->Heuristic(0, 1), 5.0f);
    EXPECT_EQ(a->Heuristic(2, 0), 4.0f);
    EXPECT_EQ(g_NavCost.Heuristic(a, 1, 0), 5.0f);
    EXPECT_EQ(a->EdgeCost(0, 2, 1), 2.0f);
    EXPECT_EQ(a->EdgeCost(0, 1, 0), 7.0f);
    EXPECT_EQ(g_NavCost.EdgeCost(a, 1, 0, 0), 5.0f);

    // The game-side class's operations.
    const KWGeoNavMeshOps& ops = a->Ops();
    EXPECT_EQ(ops.EdgeCostOrOne(a, 0, -1, 1), 1.0f);
    EXPECT_EQ(ops.EdgeCostOrOne(a, 0, 2, 1), 2.0f);
    EXPECT_EQ(ops.HeuristicOrOne(a, 0, -1), 1.0f);
    EXPECT_EQ(ops.HeuristicOrOne(a, 0, 1), 5.0f);
    EXPECT_EQ(ops.EdgeCostOrOne(a, 1, 0, 0), 5.0f);  // triangle 0 is a real target
    EXPECT_EQ(ops.HeuristicOrOne(a, 1, 0), 5.0f);
    EXPECT_FALSE(ops.CanCrossDefault(a, 1, 0, 0, 0));  // slot 0 of 1 leads back to 0
    EXPECT_TRUE(ops.CanCrossDefault(a, 0, 1, 1, 0));
    EXPECT_FALSE(ops.TestPair(a, 0, 1));
}

TEST(NavMesh, DestroyFreesThePathsTheMeshOwns)
{
    NavFile f(NavMeshSpec::Grid(3, 1));
    KWGeoNavMeshEntity* m = f.mesh;
    // Four paths linked into the mesh's list, in order.
    KWNavPath* paths[4];
    for (int i = 0; i < 4; ++i) {
        paths[i] = m->FindPath(0, i + 2);
        ASSERT_NE(paths[i], nullptr);
        EXPECT_EQ(paths[i]->m_Flags & KWNavPath::kLinked, 0);
        paths[i]->m_Flags |= KWNavPath::kLinked;
    }
    for (int i = 0; i < 4; ++i) {
        paths[i]->m_pPrev = i > 0 ? paths[i - 1] : nullptr;
        paths[i]->m_pNext = i < 3 ? paths[i + 1] : nullptr;
    }
    m->m_Paths = Platform::ToAddr32(paths[0]);
    EXPECT_EQ(paths[3]->Count(), 6u);
    // A middle one leaves the list; the others stay linked.
    KWGeoNavMeshEntity::DestroyPath(paths[1]);
    EXPECT_EQ(paths[0]->m_pNext, paths[2]);
    EXPECT_EQ(paths[2]->m_pPrev, paths[0]);
    // The first one: the list starts at the next.
    KWGeoNavMeshEntity::DestroyPath(paths[0]);
    EXPECT_EQ(m->m_Paths, Platform::ToAddr32(paths[2]));
    EXPECT_EQ(paths[2]->m_pPrev, nullptr);
    // The destructor operation frees the two left.
    m->Destroy(0);
    EXPECT_EQ(m->m_Paths, 0u);
}

}  // namespace
