// The level's navigation table: entries collected from the maps' objects, the level
// change, and the world-space queries of an entry over a grid mesh placed at an offset.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Code/Pc/XTovrelApp.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GeoFileBuilder;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
using TestSupport::NavMeshSpec;

constexpr HashCode kMesh = 0x02000005u;
constexpr HashCode kPlacer = 0x0B000001u;

// The game application whose current level the table and the world read.
class NavApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    NavApp() { Attach(*this); }
};

// A level whose map places one mesh at the origin, added to the game world with a mesh
// list over it for the length of a test.
class MeshAtOrigin {
public:
    explicit MeshAtOrigin(const NavMeshSpec& mesh)
        : m_Level({Spec()}, "LEVEL1", [mesh](GeoFileBuilder& b) {
              b.AddEntityEntry(0x02000001u, b.AddEntity(0));
              b.AddEntityEntry(kMesh, b.AddNavMesh(0, mesh));
          })
    {
        if (!m_Level.Linked()) return;
        RegisterGeoFile(m_Level.File());
        m_App.m_CurrentLevel = int32_t(m_Level.File()->GetImage()->m_Code);
        ++g_Timer.m_FrameCount;
        if (g_GameItemEnv.AddMap(m_Level.File(), MapFileFixture::Code(0), nullptr)) m_List.Update();
    }
    ~MeshAtOrigin()
    {
        m_List.Resize(0);
        g_Timer.m_FrameCount = m_Frame;
        if (m_Level.Linked()) UnregisterGeoFile(m_Level.File());
        g_GameItemEnv.ReleaseMaps();
    }
    // The placed mesh; none when the level did not link or its map did not load.
    XNavMesh* Mesh() { return m_List.FindNavMesh(kPlacer); }

private:
    static MapSpec Spec()
    {
        MapSpec s = MapSpec::Row(1);
        s.placements.resize(2);
        s.placements[1].code = kPlacer;
        s.placements[1].entity = kMesh;
        return s;
    }

    NavApp m_App;
    const int32_t m_Frame = g_Timer.m_FrameCount;
    MapFileFixture m_Level;
    XNavMeshList m_List;
};

// A 4 x 2 grid (16 triangles): region key 7 holds the row z 0..1 (triangles 0-7), key
// 9 the row z 1..2 (8-15), key 3 triangle 15 alone. The map places it at (100, 3, 50).
class NavTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        MapSpec s = MapSpec::Row(1);
        s.placements.resize(2);
        s.placements[1].code = kPlacer;
        s.placements[1].position[0] = 100;
        s.placements[1].position[1] = 3;
        s.placements[1].position[2] = 50;
        s.placements[1].entity = kMesh;
        m_File.reset(new MapFileFixture({s}, "LEVEL1", [mesh = Mesh()](GeoFileBuilder& b) {
            b.AddEntityEntry(0x02000001u, b.AddEntity(0));  // index 0 stands for none
            b.AddEntityEntry(kMesh, b.AddNavMesh(0, mesh));
        }));
        ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
        RegisterGeoFile(m_File->File());
        m_Level = m_File->File()->GetImage()->m_Code;
        m_App.m_CurrentLevel = int32_t(m_Level);
        ASSERT_NE(m_Env->AddMap(m_File->File(), MapFileFixture::Code(0), nullptr), nullptr);
        ++g_Timer.m_FrameCount;  // a frame the entries have not cached
    }
    void TearDown() override
    {
        m_List.Resize(0);
        g_Timer.m_FrameCount = m_Frame;
        UnregisterGeoFile(m_File->File());
        m_Env->ReleaseMaps();
    }
    KWVector W(float x, float y, float z) const { return {100 + x, 3 + y, 50 + z, 0}; }
    virtual NavMeshSpec Mesh() const
    {
        NavMeshSpec grid = NavMeshSpec::Grid(4, 2);
        grid.regions = {{0, 8}, {8, 8}, {15, 1}};
        grid.regionKeys = {7, 9, 3};
        return grid;
    }

    NavApp m_App;
    XGameItemEnv* m_Env = &g_GameItemEnv;  // the game world collects the maps' meshes
    std::unique_ptr<MapFileFixture> m_File;
    HashCode m_Level = 0;
    int32_t m_Frame = g_Timer.m_FrameCount;
    XNavMeshList m_List;
};

TEST_F(NavTable, TheWorldCollectsNavigationMeshObjectsOfTheChosenMaps)
{
    const uint32_t index = m_Env->GetMapAt(0)->m_MapIndex & 0xFF;
    struct Case {
        uint32_t filter;
        bool found;
    } cases[] = {{XGameItemEnv::kAllMaps, true},
                 {0xABCD0000u | XGameItemEnv::kAllMaps, true},  // only the low 16 bits choose all maps
                 {index << 8, true},
                 {(index << 8) | 0x12, true},  // the zone byte is not read
                 {((index + 1) & 0xFF) << 8, false}};
    for (const Case& c : cases) {
        GrowableArray<HashCode> ids(0, 4);
        EXPECT_EQ(m_Env->CollectNavMeshEntities(ids, c.filter), m_File->File()) << std::hex << c.filter;
        // Placement 0 places a plain entity: only the mesh's placer is collected.
        ASSERT_EQ(ids.GetCount(), c.found ? 1 : 0) << std::hex << c.filter;
        if (c.found) {
            EXPECT_EQ(ids[0], kPlacer);
        }
    }
    // Another current level (not registered): no file, nothing collected.
    m_App.m_CurrentLevel = 0x01000999;
    GrowableArray<HashCode> ids(0, 4);
    EXPECT_EQ(m_Env->CollectNavMeshEntities(ids, XGameItemEnv::kAllMaps), nullptr);
    EXPECT_EQ(ids.GetCount(), 0);
}

TEST_F(NavTable, UpdateCollectsTheMapsMeshesAndALevelChangeEmptiesIt)
{
    EXPECT_EQ(m_List.Update(), 1u);
    ASSERT_EQ(m_List.GetCount(), 1u);
    EXPECT_EQ(m_List.Update(), 1u);  // the id already has its entry
    EXPECT_EQ(m_List.GetCount(), 1u);
    XNavMesh* mesh = m_List.FindNavMesh(kPlacer);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->GetEntity(), nullptr);
    EXPECT_EQ(mesh->m_Offset.x, 100.0f);
    EXPECT_EQ(m_List.FindNavMesh(0x0B000002u), nullptr);

    m_App.m_CurrentLevel = int32_t(m_Level + 1);
    EXPECT_EQ(m_List.Update(), 0u);
    EXPECT_EQ(m_List.GetCount(), 0u);
    m_App.m_CurrentLevel = int32_t(m_Level);  // another change: the table starts again
    m_List.Update();
    EXPECT_EQ(m_List.GetCount(), 1u);
    EXPECT_EQ(m_List.GetLevel(), m_Level);
}

// A map from another file: the placement's entity index is an index into that file's
// entity table. The entry finds its mesh by the entity's code in the level's own file,
// where the same code sits at another index (and index 1 holds a different mesh).
TEST(NavTableMapOfAnotherFile, TheEntryFindsItsMeshByCodeInTheLevelsFile)
{
    constexpr HashCode kOtherMesh = 0x02000003u;
    MapSpec s = MapSpec::Row(1);
    s.placements.resize(2);
    s.placements[1].code = kPlacer;
    s.placements[1].entity = kMesh;
    MapFileFixture maps({s}, "MAPS2", [](GeoFileBuilder& b) {
        b.AddEntityEntry(0x02000001u, b.AddEntity(0));
        b.AddEntityEntry(kMesh, b.AddNavMesh(0, NavMeshSpec::Grid(4, 2)));  // index 1
    });
    MapFileFixture level(std::vector<MapSpec>{}, "LEVEL1", [](GeoFileBuilder& b) {
        b.AddEntityEntry(0x02000001u, b.AddEntity(0));
        b.AddEntityEntry(kOtherMesh, b.AddNavMesh(0, NavMeshSpec::Grid(1, 1)));  // index 1
        b.AddEntityEntry(kMesh, b.AddNavMesh(0, NavMeshSpec::Grid(4, 2)));       // index 2
    });
    ASSERT_TRUE(maps.Linked() && level.Linked()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = level.File()->GetImage();
    const KWGeoEntityEntry* wanted = h->FindEntity(kMesh);
    ASSERT_NE(wanted, nullptr);
    RegisterGeoFile(level.File());
    NavApp app;
    app.m_CurrentLevel = int32_t(h->m_Code);
    const int32_t frame = g_Timer.m_FrameCount;
    ++g_Timer.m_FrameCount;
    ASSERT_NE(g_GameItemEnv.AddMap(maps.File(), MapFileFixture::Code(0), nullptr), nullptr);

    XNavMeshList list;
    EXPECT_EQ(list.Update(), 1u);
    XNavMesh* mesh = list.FindNavMesh(kPlacer);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(static_cast<void*>(mesh->GetEntity()),
              static_cast<void*>(wanted->m_Entry.Target<KWGeoCommonObject>()));

    list.Resize(0);
    g_Timer.m_FrameCount = frame;
    UnregisterGeoFile(level.File());
    g_GameItemEnv.ReleaseMaps();
}

// A malformed mesh whose three triangles fold over one another about the shared vertex at
// the origin, none of them holding the way out along +x: each sends the walk on to the
// next around the vertex. The walk gives up once it has taken as many steps as the mesh
// has triangles: the move stopped (false) where the walk stood, at the origin.
TEST(NavTableFoldedMesh, AWalkAroundAFoldStopsWhereItStands)
{
    constexpr double kDeg = 3.14159265358979 / 180.0;
    auto around = [kDeg](double degrees) {
        return std::array<float, 3>{float(std::cos(degrees * kDeg)), 0.0f, float(std::sin(degrees * kDeg))};
    };
    NavMeshSpec fold;
    for (const auto& v : {std::array<float, 3>{0, 0, 0}, around(90), around(100), around(200)})
        fold.vertices.insert(fold.vertices.end(), v.begin(), v.end());
    fold.triangles = {{0, 1, 2}, {0, 1, 3}, {0, 3, 2}};
    fold.neighbours = {{1, 2, -1}, {0, 2, -1}, {1, 0, -1}};
    fold.regions = {{0, 3}};
    fold.regionKeys = {1};
    MeshAtOrigin level(fold);
    XNavMesh* mesh = level.Mesh();
    ASSERT_NE(mesh, nullptr) << GetGeoLinkContext().m_Message;
    KWVector out{9, 9, 9, 0};
    EXPECT_FALSE(mesh->TraceMove({0, 0, 0, 0}, {1, 0, 0, 0}, &out, 0, nullptr, true));
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
}

// Three quarter squares about the origin, the quadrant x > 0, z < 0 left out: (origin, +x,
// +z), (origin, +z, -x), (origin, -x, -z). A move from the origin in the first into the
// third quadrant heads away from its start triangle past both edges at the corner; the
// first of them (along +x) is the mesh's border, the second leads on round the corner to
// the triangle holding the target.
TEST(NavTableConcaveCorner, AMoveThroughACornerTakesTheEdgeThatLeadsOn)
{
    NavMeshSpec fan;
    fan.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0, -1};
    fan.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    fan.neighbours = {{1, -1, -1}, {0, 2, -1}, {1, -1, -1}};
    fan.regions = {{0, 3}};
    fan.regionKeys = {1};
    MeshAtOrigin level(fan);
    XNavMesh* mesh = level.Mesh();
    ASSERT_NE(mesh, nullptr) << GetGeoLinkContext().m_Message;
    for (bool any : {false, true}) {
        KWVector out{9, 9, 9, 0};
        EXPECT_TRUE(mesh->TraceMove({0, 0, 0, 0}, {-0.25f, 0, -0.25f, 0}, &out, 0, nullptr, any)) << any;
        EXPECT_NEAR(out.x, -0.25f, 1e-6f) << any;
        EXPECT_NEAR(out.z, -0.25f, 1e-6f) << any;
    }
}

// The entry's mesh is looked up once a frame: within the frame it answers what it found,
// even after the level's file went; the next frame finds no file and no mesh.
TEST_F(NavTable, TheMeshIsCachedForTheFrameOnly)
{
    m_List.Update();
    XNavMesh& m = *m_List.FindNavMesh(kPlacer);
    KWGeoNavMeshEntity* entity = m.GetEntity();
    ASSERT_NE(entity, nullptr);
    m_App.m_CurrentLevel = int32_t(m_Level + 1);  // a level without a registered file
    EXPECT_EQ(m.GetEntity(), entity);
    ++g_Timer.m_FrameCount;
    EXPECT_EQ(m.GetEntity(), nullptr);
    EXPECT_EQ(m.FindTriangleAt(W(0.25f, 0, 0.25f)), -1);
    m_App.m_CurrentLevel = int32_t(m_Level);
    ++g_Timer.m_FrameCount;
    EXPECT_EQ(m.GetEntity(), entity);
}

// Level end empties the table with the navigation file its entries point into: the same
// level entered again finds no entry of the last visit.
TEST_F(NavTable, ReleaseEmptiesTheTableForTheSameLevelAgain)
{
    m_List.Update();
    ASSERT_NE(m_List.FindNavMesh(kPlacer), nullptr);
    m_List.Release();
    EXPECT_EQ(m_List.GetCount(), 0u);
    EXPECT_EQ(m_List.FindNavMesh(kPlacer), nullptr);
    EXPECT_EQ(m_List.GetLevel(), 0u);
}

TEST_F(NavTable, ResizeGrowsByItsStep)
{
    m_List.Resize(1);
    EXPECT_EQ(m_List.GetCapacity(), 1u);
    m_List.Resize(2);  // automatic step: count / 8, at least 4
    EXPECT_EQ(m_List.GetCapacity(), 5u);
    m_List.Resize(3, 10);
    EXPECT_EQ(m_List.GetCapacity(), 5u);
    m_List.Resize(6);
    EXPECT_EQ(m_List.GetCapacity(), 15u);
    m_List.Resize(40);  // at least n
    EXPECT_EQ(m_List.GetCapacity(), 40u);
    m_List.At(39).m_Id = 5;
    m_List.Resize(2);
    EXPECT_EQ(m_List.GetCount(), 2u);
    m_List.Resize(0);
    EXPECT_EQ(m_List.GetCapacity(), 0u);
}

TEST_F(NavTable, PointQueriesInWorldSpace)
{
    m_List.Update();
    XNavMesh& m = *m_List.FindNavMesh(kPlacer);
    KWVector centre{9, 9, 9, 0};
    float radius = -1;
    // The region boxes come with the first point search: before it no region has bounds.
    ASSERT_NE(m.GetEntity(), nullptr);
    EXPECT_FALSE(m.GetRegionBounds(9, &centre, &radius));
    EXPECT_EQ(radius, -1.0f);
    int32_t triangle = -1, key = -1;
    EXPECT_EQ(m_List.FindTriangleAt(W(0.25f, 0, 0.25f), &triangle, &key), kPlacer);
    EXPECT_EQ(triangle, 0);
    EXPECT_EQ(key, 7);
    EXPECT_EQ(m.FindTriangleAt(W(0.75f, 0.4f, 0.75f)), 1);  // 0.4 above every region box
    EXPECT_EQ(m.FindTriangleAt(W(0.75f, 0.6f, 0.75f)), -1);
    EXPECT_EQ(m.FindTriangleAt(W(-0.4f, 0, 0.5f)), -1);     // in the box's margin, over no triangle
    EXPECT_EQ(m_List.FindTriangleAt(W(9, 0, 9), &triangle, &key), 0u);

    EXPECT_EQ(m.GetRegionOfTriangle(9), 9);  // the key, not the region's position
    EXPECT_EQ(m.GetRegionOfTriangle(16), -1);
    ASSERT_TRUE(m.GetRegionBounds(9, &centre, &radius));
    EXPECT_FLOAT_EQ(centre.x, 102.0f);
    EXPECT_FLOAT_EQ(centre.z, 51.5f);
    EXPECT_NEAR(radius, std::sqrt(4.25f), 1e-5f);
    EXPECT_FALSE(m.GetRegionBounds(8, &centre, &radius));

    EXPECT_TRUE(m.TestPointInTriangle(W(0.25f, 0, 0.25f), 0));
    EXPECT_FALSE(m.TestPointInTriangle(W(0.75f, 0, 0.75f), 0));
    EXPECT_FALSE(m.TestPointInTriangle(W(0.25f, 1.5f, 0.25f), 0));  // too high above the plane
    EXPECT_TRUE(m.TestPointInTriangle(W(0.25f, 0.9f, 0.25f), 0));
    EXPECT_TRUE(m.TestPointInTriangle(W(0.25f, -0.9f, 0.25f), 0));   // raised by 1, just above it
    EXPECT_FALSE(m.TestPointInTriangle(W(0.25f, -1.5f, 0.25f), 0));  // below the floor
    EXPECT_FALSE(m.TestPointInTriangle(W(0.25f, -40.0f, 0.25f), 0));
    EXPECT_EQ(m.TestPointInNeighbours(W(0.75f, 0, 0.75f), 0), 1);
    float h = 0;
    ASSERT_TRUE(m.GetTriangleHeight(W(0.25f, 7, 0.25f), 0, &h));
    EXPECT_NEAR(h, 3.0f, 1e-4f);
    // The ray starts 500 above the point and is 1000 long per unit of t; the plane must lie
    // strictly between 0 and 1000 units of t along it.
    const struct {
        float above;  // the point's height over the floor
        bool found;
    } heights[] = {{-500.0f, false}, {-499.0f, true}, {999000.0f, true}, {999500.0f, false}};
    for (const auto& c : heights) {
        h = -1.0f;
        EXPECT_EQ(m.GetTriangleHeight(W(0.25f, c.above, 0.25f), 0, &h), c.found) << c.above;
        if (c.found) {
            EXPECT_NEAR(h, 3.0f, 1e-3f) << c.above;
        }
    }
    const KWVector c = m.GetTriangleCentre(0);
    EXPECT_NEAR(c.x, 100.0f + 1.0f / 3, 1e-4f);
    EXPECT_NEAR(c.y, 3.0f, 1e-4f);
    EXPECT_NEAR(c.z, 50.0f + 1.0f / 3, 1e-4f);
    EXPECT_EQ(c.w, 0.0f);
    KWVector mid;
    ASSERT_TRUE(m.GetPortalMidpoint(0, 1, &mid));
    EXPECT_FLOAT_EQ(mid.x, 100.5f);
    EXPECT_FLOAT_EQ(mid.y, 3.0f);
    EXPECT_FLOAT_EQ(mid.z, 50.5f);
    EXPECT_FALSE(m.GetPortalMidpoint(0, 5, &mid));

    // Triangles outside the mesh answer the failure values.
    EXPECT_FALSE(m.TestPointInTriangle(W(0, 0, 0), 16));
    EXPECT_EQ(m.TestPointInNeighbours(W(0, 0, 0), -1), -1);
    EXPECT_FALSE(m.GetTriangleHeight(W(0, 0, 0), 99, &h));
    for (const auto& [a, b] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{-1, 1}}) {
        mid = {9, 9, 9, 0};
        EXPECT_FALSE(m.GetPortalMidpoint(a, b, &mid)) << a << " " << b;
        EXPECT_EQ(mid.x, 0.0f) << a << " " << b;
        EXPECT_EQ(mid.z, 0.0f) << a << " " << b;
    }
    for (int32_t t : {-3, 16}) {
        const KWVector none = m.GetTriangleCentre(t);
        EXPECT_EQ(none.x, 0.0f) << t;
        EXPECT_EQ(none.y, 0.0f) << t;
        EXPECT_EQ(none.z, 0.0f) << t;
    }
}

TEST_F(NavTable, PathsStayInTheirRegionUnlessAskedAndWanderingIsBounded)
{
    m_List.Update();
    XNavMesh& m = *m_List.FindNavMesh(kPlacer);
    GrowableArray<int32_t> path(0, 4);
    // The wander draws from the shared generator: the process gets its sequence back.
    struct KeepRandom {
        uint32_t state = g_Random.GetState();
        ~KeepRandom() { g_Random.Seed(state); }
    } keep;
    EXPECT_FALSE(m.FindPath(&path, 0, 14, false));
    ASSERT_TRUE(m.FindPath(&path, 0, 14, true));
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(path[path.GetCount() - 1], 14);
    ASSERT_TRUE(m.FindPath(&path, 0, 7, false));
    EXPECT_EQ(path[path.GetCount() - 1], 7);
    // Either end outside the mesh fails, whichever it is.
    for (const auto& [start, goal] : {std::pair{0, 99}, std::pair{99, 0}, std::pair{-1, 2}}) {
        EXPECT_FALSE(m.FindPath(&path, start, goal, true)) << start << " " << goal;
        EXPECT_FALSE(m.FindPath(&path, start, goal, false)) << start << " " << goal;
    }

    ASSERT_TRUE(m.FindWanderPath(0, 7, 0, &path, false));
    EXPECT_EQ(path[0], 0);
    EXPECT_NE(path[path.GetCount() - 1], 0);
    EXPECT_FALSE(m.FindWanderPath(0, 42, 0, &path, false));  // no such region
    // The region of key 3 holds only the start: every draw is discarded, the bound ends it.
    EXPECT_FALSE(m.FindWanderPath(15, 3, 0, &path, true));

    // From the row's far end (triangle 7) the wander heads for the farthest of the five
    // triangles drawn: from state 1 the draws are 3, 4, 4, 6, 0; from state 9 they are
    // 6, 1, 4, 1, 6; from state 14 they are 5, 3, 3, (7, the start, not taken), 3, 5, and
    // a sixth would be 1.
    const struct {
        uint32_t seed;
        int32_t end;
    } wanders[] = {{1, 0}, {9, 1}, {14, 3}};
    for (const auto& w : wanders) {
        g_Random.Seed(w.seed);
        ASSERT_TRUE(m.FindWanderPath(7, 7, 0, &path, false)) << w.seed;
        EXPECT_EQ(path[0], 7);
        EXPECT_EQ(path[path.GetCount() - 1], w.end) << w.seed;
    }
}

// The same grid raised 2 in the mesh's own frame, with a ditch: the vertex column at
// x = 2 lies 9 below the rest, so the triangles beside it sink.
class NavTableDitch : public NavTable {
protected:
    NavMeshSpec Mesh() const override
    {
        NavMeshSpec grid = NavMeshSpec::Grid(4, 2);
        for (size_t v = 0; v < grid.vertices.size() / 3; ++v) grid.vertices[3 * v + 1] = v % 5 == 2 ? -7.0f : 2.0f;
        grid.regions = {{0, 8}, {8, 8}, {15, 1}};
        grid.regionKeys = {7, 9, 3};
        return grid;
    }
};

// The wander's farthest triangle counts the height: from triangle 7 (level ground) the
// draws of state 9 are 6, 1, 4, 1, 6; triangle 4, 1.4 across but 6 down in the ditch,
// is farther than triangle 1, 3 across on the level.
TEST_F(NavTableDitch, WanderCountsTheDropToTheDitch)
{
    m_List.Update();
    XNavMesh& m = *m_List.FindNavMesh(kPlacer);
    struct KeepRandom {
        uint32_t state = g_Random.GetState();
        ~KeepRandom() { g_Random.Seed(state); }
    } keep;
    GrowableArray<int32_t> path(0, 4);
    g_Random.Seed(9);
    ASSERT_TRUE(m.FindWanderPath(7, 7, 0, &path, false));
    EXPECT_EQ(path[0], 7);
    EXPECT_EQ(path[path.GetCount() - 1], 4);
}

// The mesh's region count says two, but a third region record follows in the file over
// the triangles 12-15: those triangles belong to no region, and no point finds them.
class NavTableUncountedRegion : public NavTable {
protected:
    NavMeshSpec Mesh() const override
    {
        NavMeshSpec grid = NavMeshSpec::Grid(4, 2);
        grid.regions = {{0, 8}, {8, 4}, {12, 4}};
        grid.regionKeys = {7, 9, 3};
        grid.regionCount = 2;
        return grid;
    }
};

TEST_F(NavTableUncountedRegion, ARecordPastTheCountIsNoRegion)
{
    m_List.Update();
    XNavMesh& m = *m_List.FindNavMesh(kPlacer);
    EXPECT_EQ(m.FindTriangleAt(W(1.75f, 0, 1.75f)), 11);  // the counted region of key 9
    EXPECT_EQ(m.FindTriangleAt(W(3.25f, 0, 1.75f)), -1);
    int32_t triangle = -1, key = -1;
    EXPECT_EQ(m_List.FindTriangleAt(W(3.25f, 0, 1.75f), &triangle, &key), 0u);
    KWVector centre;
    float radius = 0;
    EXPECT_FALSE(m.GetRegionBounds(3, &centre, &radius));
    // Two triangles of no region share "no region", but the within-region search crosses
    // no edge out of them: no path, and the caller's array is left as it was.
    GrowableArray<int32_t> path(0, 4);
    path.Add(5);
    EXPECT_FALSE(m.FindPath(&path, 12, 14, false));
    ASSERT_EQ(path.GetCount(), 1);
    EXPECT_EQ(path[0], 5);
}

TEST_F(NavTable, TraceMoveWalksAcrossEdges)
{
    m_List.Update();
    XNavMesh& m = *m_List.FindNavMesh(kPlacer);
    // The edge is the last one crossed, as its second vertex minus its first: a cell's upper
    // triangle runs (1, 0), (0, 1), (1, 1), so its top edge points along +x and its right
    // edge along -z.
    struct Case {
        KWVector to;
        bool any;
        bool result;
        float outX, outZ;
        float edgeX, edgeZ;
    } cases[] = {
        {{3.5f, 0, 0.25f, 0}, false, true, 3.5f, 0.25f, 0, -1},   // inside the region
        {{0.25f, 0, 1.5f, 0}, false, false, 0.25f, 1.0f, 1, 0},   // leaves region 7 at z = 1
        {{0.25f, 0, 1.5f, 0}, true, true, 0.25f, 1.5f, 1, 0},
        {{5.5f, 0, 0.25f, 0}, false, false, 4.0f, 0.25f, 0, -1},  // off the mesh at x = 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.x + c.to.z);
        KWVector out, edge{9, 9, 9, 0};
        EXPECT_EQ(m.TraceMove(W(0.25f, 0, 0.25f), W(c.to.x, c.to.y, c.to.z), &out, 0, &edge, c.any), c.result);
        EXPECT_NEAR(out.x, 100 + c.outX, 1e-4f);
        EXPECT_NEAR(out.z, 50 + c.outZ, 1e-4f);
        EXPECT_EQ(edge.x, c.edgeX);
        EXPECT_EQ(edge.y, 0.0f);
        EXPECT_EQ(edge.z, c.edgeZ);
    }
    KWVector out{9, 9, 9, 0};
    EXPECT_FALSE(m.TraceMove(W(0, 0, 0), W(1, 0, 1), &out, 16, nullptr, true));  // past the last triangle
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);

    // From a corner of the start triangle, heading away from it: the move leaves through the
    // corner and walks on, or stops on the corner at the mesh's edge; never "arrived" off the mesh.
    const struct {
        KWVector from, to;
        bool result;
        float outX, outZ;
    } corners[] = {
        {{1, 0, 0, 0}, {3.5f, 0, 0.25f, 0}, true, 3.5f, 0.25f},
        {{1, 0, 0, 0}, {1.5f, 0, -1.0f, 0}, false, 1.0f, 0.0f},
        {{1, 0, 0, 0}, {-0.5f, 0, -1.0f, 0}, false, 1.0f, 0.0f},
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(c.to.x + c.to.z);
        EXPECT_EQ(m.TraceMove(W(c.from.x, 0, c.from.z), W(c.to.x, c.to.y, c.to.z), &out, 0, nullptr, true), c.result);
        EXPECT_NEAR(out.x, 100 + c.outX, 1e-4f);
        EXPECT_NEAR(out.z, 50 + c.outZ, 1e-4f);
    }
}

}  // namespace
