// Paths over a map's path records: the manager's lists, lookups and nearest-path
// search; segments and network links; bounds and point radii; positions, directions,
// walks by distance and projection on open and looped paths; spline paths.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/items/XPath_Linear.h"
#include "Code/Game/items/XPath_Network.h"
#include "Code/Game/items/XPath_Spline.h"
#include "Code/Game/items/XSpline.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

namespace {

constexpr HashCode kOpen = 0x0B000001, kLoop = 0x0B000002, kNet = 0x0B000003, kSpline = 0x0B000004,
                   kOne = 0x0B000005, kEmpty = 0x0B000006, kSame = 0x0B000007, kRepeat = 0x0B000008;

MapSpec PathMap()
{
    MapSpec m = MapSpec::Row(2);
    MapSpec::Path open = MapSpec::Path::Through(kOpen, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
    open.points[0].radius = 4.0f;
    open.points[1].height = 2.0f;
    open.points[1].dataKind = 4;
    open.points[1].dataValue = 0x100;
    open.points[1].dataMask = 0x05;
    open.points[2].flags = 16;
    const uint32_t looped = MapSpec::Path::kLooped;
    MapSpec::Path empty(kEmpty);
    MapSpec::Path one = MapSpec::Path::Through(kOne, {{50, 0, 0}}, 0x400);
    one.points[0].radius = 6.0f;
    one.points[0].height = 3.0f;
    m.paths = {open,
               MapSpec::Path::Through(kLoop, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, looped | 0x4),
               MapSpec::Path::Network(kNet, {{0, 0, 0}, {5, 0, 0}, {5, 0, 5}, {9, 0, 0}}, {{0, 1}, {1, 2}, {3, 1}}),
               MapSpec::Path::Through(kSpline, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}},
                                      looped | MapSpec::Path::kSpline | 0x80),
               one,
               empty,
               MapSpec::Path::Through(kSame, {{5, 0, 0}, {5, 0, 0}, {5, 0, 0}}, looped | 0x400 | 0x80),
               // A loop whose points 1 and 2 coincide (a segment of no length inside it).
               MapSpec::Path::Through(kRepeat, {{100, 0, 0}, {110, 0, 0}, {110, 0, 0}, {110, 0, 10}, {100, 0, 10}},
                                      looped),
               MapSpec::Path(0xFFFFFFFFu)};
    m.paths[2].flags = 0x200 | 0x80;  // 0x200 before 0x80
    return m;
}

class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{PathMap()});
        ASSERT_TRUE(m_Maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(m_Maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
        manager.CreateLists();
        manager.Build();
    }
    void TearDown() override
    {
        manager.Clear();
        g_GameItemEnv.ReleaseMaps();
    }
    XPath* Path(HashCode id) { return manager.FindPath(id); }

    std::unique_ptr<MapFileFixture> m_Maps;
    XPathManager& manager = g_GameItemEnv.m_PathManager;
};

std::vector<HashCode> Ids(const GrowableArray<XPath*>* list)
{
    std::vector<HashCode> out;
    for (XPath* p : *list) out.push_back(p->GetId());
    return out;
}

void ExpectAt(const KWVector& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

}  // namespace

TEST_F(PathTest, ManagerFilesPathsByFlagsAndKind)
{
    EXPECT_EQ(Ids(manager.GetList(0)), (std::vector<HashCode>{kOpen, kEmpty, kRepeat}));  // the empty record is kept
    EXPECT_TRUE(Ids(manager.GetList(1)).empty());
    EXPECT_EQ(Ids(manager.GetList(2)), (std::vector<HashCode>{kLoop}));
    EXPECT_EQ(Ids(manager.GetList(3)), (std::vector<HashCode>{kSpline, kSame}));  // 0x80 before 0x400
    EXPECT_EQ(Ids(manager.GetList(4)), (std::vector<HashCode>{kNet}));
    EXPECT_EQ(Ids(manager.GetList(5)), (std::vector<HashCode>{kOne}));
    EXPECT_EQ(Path(kOpen)->GetClass(), &XPath_Linear::s_Class);
    EXPECT_EQ(Path(kNet)->GetClass(), &XPath_Network::s_Class);
    EXPECT_EQ(Path(kSpline)->GetClass(), &XPath_Spline::s_Class);
    EXPECT_EQ(manager.FindPath(0), nullptr);
    EXPECT_EQ(manager.FindPath(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(manager.FindPath(0x0B000009), nullptr);

    // Nearest path by kind: list 1 is never filled; a path without points never wins.
    HashCode id = 0;
    int32_t index = 0;
    EXPECT_FALSE(manager.FindNearestPath({0, 0, 0, 1}, 2, &id, &index));
    EXPECT_FALSE(manager.FindNearestPath({0, 0, 0, 1}, 3, &id, &index));
    ASSERT_TRUE(manager.FindNearestPath({9, 0, 11, 1}, 4, &id, &index));
    EXPECT_EQ(id, kLoop);
    EXPECT_EQ(index, 2);
    ASSERT_TRUE(manager.FindNearestPath({0, 0, 0, 1}, 0, &id, &index));
    EXPECT_EQ(id, kOpen);
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(manager.FindNearestPath({40, 0, 0, 1}, 0x400, &id, &index));
    EXPECT_EQ(id, kOne);
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(manager.FindNearestPath({5, 0, 1, 1}, 0x80, &id, &index));
    EXPECT_EQ(id, kSame);

    // A path answers nothing once its map is gone; Clear empties every list.
    XPath* open = Path(kOpen);
    g_GameItemEnv.ReleaseMaps();
    EXPECT_EQ(open->GetEntity(), nullptr);
    EXPECT_EQ(open->GetLastIndex(), -1);
    EXPECT_EQ(open->GetPoint(0), nullptr);
    KWVector q;
    float u;
    EXPECT_EQ(open->Project({0, 0, 0, 1}, &q, &u), -1.0f);
    manager.Clear();
    EXPECT_EQ(manager.GetPathCount(), 0);
    EXPECT_NE(manager.GetList(0), nullptr);
}

TEST_F(PathTest, SegmentsLinksBoundsAndPointRecords)
{
    // A looped linear path has no closing segment; a network takes its links.
    EXPECT_EQ(Path(kLoop)->GetSegments().GetCount(), 3);
    EXPECT_EQ(Path(kLoop)->GetSize(), 68 + 18);
    // Its segments join each point to the next: the ends link only inward.
    for (const auto& [point, expected] :
         {std::pair{0, std::vector<int16_t>{1}}, std::pair{3, std::vector<int16_t>{2}}}) {
        GrowableArray<int16_t> ends;
        Path(kLoop)->ListLinkedPoints(point, &ends);
        EXPECT_EQ(std::vector<int16_t>(ends.begin(), ends.end()), expected) << point;
    }
    XPath* net = Path(kNet);
    ASSERT_EQ(net->GetSegments().GetCount(), 3);
    GrowableArray<int16_t> linked;
    net->ListLinkedPoints(1, &linked);
    EXPECT_EQ(std::vector<int16_t>(linked.begin(), linked.end()), (std::vector<int16_t>{0, 2, 3}));
    EXPECT_EQ(static_cast<XPath_Network*>(net)->GetNeighbours(1)->GetCount(), 3);
    EXPECT_EQ(net->GetSize(), 120 + 16 * 4 + 4 * 6 + 6 * 3);

    // Bounds widened by half the largest radius in x and z and raised by the largest height.
    XPath* open = Path(kOpen);
    EXPECT_TRUE(open->HasRadii());
    EXPECT_FALSE(Path(kLoop)->HasRadii());
    ExpectAt(open->GetBoundsMin(), -2, 0, -2);
    ExpectAt(open->GetBoundsMax(), 12, 2, 12);
    // A single point is a path too: its bounds are widened the same way.
    EXPECT_TRUE(Path(kOne)->HasRadii());
    ExpectAt(Path(kOne)->GetBoundsMin(), 47, 0, -3);
    ExpectAt(Path(kOne)->GetBoundsMax(), 53, 3, 3);
    // Capture distance: a radius of 4 gives 2 units, a radius of 0 gives 1.
    EXPECT_TRUE(open->IsWithinPointRadius({1.9f, 0, 0, 1}, 0));
    EXPECT_FALSE(open->IsWithinPointRadius({2.1f, 0, 0, 1}, 0));
    EXPECT_TRUE(open->IsWithinPointRadius({10, 0.9f, 0, 1}, 1));
    EXPECT_FALSE(open->IsWithinPointRadius({10, 1.1f, 0, 1}, 1));

    uint8_t data[8] = {};
    EXPECT_TRUE(open->GetPointData(1, data));
    EXPECT_EQ(data[0] | data[1] << 8, 4);
    EXPECT_EQ(data[2] | data[3] << 8, 0x100);
    EXPECT_EQ(data[4], 0x05);
    EXPECT_FALSE(open->GetPointData(0, data));
    uint32_t flags = 0;
    EXPECT_FALSE(open->GetPointFlags(0, &flags));
    EXPECT_TRUE(open->GetPointFlags(2, &flags));
    EXPECT_EQ(flags, 16u);
    EXPECT_FALSE(open->IsValidIndex(3));
    EXPECT_EQ(open->GetPoint(-1), nullptr);
    // A run of point records: all of it inside the record, or none.
    for (const auto& [first, count, inside] : {std::tuple{0, 3, true}, {1, 2, true}, {2, 1, true}, {2, 2, false},
                                               {-1, 2, false}, {0, 0, false}, {3, 1, false}})
        EXPECT_EQ(open->GetPointRecords(first, count), inside ? open->GetPointRecord(first) : nullptr)
            << first << " " << count;
    EXPECT_EQ(Path(kEmpty)->GetPointRecords(0, 1), nullptr);

    // Nearest points with a tag; a path without points answers -1.
    int32_t index = 0;
    EXPECT_FLOAT_EQ(open->FindNearestPoint({0, 0, 0, 1}, &index, 16), std::sqrt(200.0f));
    EXPECT_EQ(index, 2);
    open->FindNearestPoint({0, 0, 0, 1}, &index, 99);
    EXPECT_EQ(index, -1);
    // The search starts at a squared distance of 999999: points farther are never taken.
    EXPECT_FLOAT_EQ(open->FindNearestPoint({2000, 0, 0, 1}, &index, 0), std::sqrt(999999.0f));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Path(kEmpty)->FindNearestPoint({0, 0, 0, 1}, &index, 0), -1.0f);
    // Points at the same distance: the first of them stays the nearest.
    EXPECT_FLOAT_EQ(Path(kSame)->FindNearestPoint({5, 3, 4, 1}, &index, 0), 5.0f);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Path(kSame)->FindNearestPointIndex({5, 3, 4, 1}), 0);
    EXPECT_EQ(Path(kEmpty)->GetSegments().GetCount(), 0);
}

TEST_F(PathTest, SetUpByIdFromTheMapsRecord)
{
    // Found by id: the record's flags, segments and bounds; a record without points is
    // still a path; an id no map holds, or none at all, is not.
    XPath loop;
    EXPECT_TRUE(loop.InitFromEntity(kLoop));
    EXPECT_EQ(loop.GetId(), kLoop);
    EXPECT_TRUE(loop.IsLooped());
    EXPECT_EQ(loop.GetFlags(), XPathRecord::kLooped | 0x4);
    EXPECT_EQ(loop.GetSegments().GetCount(), 3);
    EXPECT_EQ(loop.GetLastIndex(), 3);
    ExpectAt(loop.GetBoundsMax(), 10, 0, 10);
    XPath open;
    EXPECT_TRUE(open.InitFromEntity(kOpen));
    EXPECT_FALSE(open.IsLooped());
    ExpectAt(open.GetBoundsMin(), -2, 0, -2);
    XPath empty, absent, none;
    EXPECT_TRUE(empty.InitFromEntity(kEmpty));
    EXPECT_EQ(empty.GetSegments().GetCount(), 0);
    EXPECT_FALSE(absent.InitFromEntity(0x0B000009));
    EXPECT_FALSE(none.InitFromEntity(0));
    EXPECT_EQ(none.GetLastIndex(), -1);

    // The plain path's direction between two points: a - b with a's w, and straight up in
    // w alone without the second point.
    KWVector out{9, 9, 9, 9};
    const KWVector a{4, 5, 6, 0.5f}, b{1, 1, 1, 1};
    loop.GetDirection(&out, &a, &b, 0.0f, true);
    EXPECT_EQ(std::vector<float>({out.x, out.y, out.z, out.w}), std::vector<float>({3, 4, 5, 0.5f}));
    loop.GetDirection(&out, &a, nullptr, 0.0f, true);
    EXPECT_EQ(std::vector<float>({out.x, out.y, out.z, out.w}), std::vector<float>({0, 0, 0, 1}));
}

TEST_F(PathTest, PositionsAndDirectionsAlongAnOpenPath)
{
    XPath* open = Path(kOpen);
    const struct {
        float t;
        float pos[3], dir[3];
    } cases[] = {
        {0.5f, {5, 0, 0}, {10, 0, 0}},   {1.5f, {10, 0, 5}, {0, 0, 10}}, {2.5f, {10, 0, 10}, {0, 0, 10}},
        {7.0f, {10, 0, 10}, {0, 0, 10}}, {-1.0f, {0, 0, 0}, {10, 0, 0}},  // negative as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ExpectAt(open->GetPositionAt(c.t), c.pos[0], c.pos[1], c.pos[2]);
        ExpectAt(open->GetDirectionAt(c.t), c.dir[0], c.dir[1], c.dir[2]);
    }
    ExpectAt(Path(kOne)->GetDirectionAt(0), 0, 0, 0);
    // A single point is where the path is at every parameter.
    for (const float t : {0.0f, 2.5f}) ExpectAt(Path(kOne)->GetPositionAt(t), 50, 0, 0);
    // MoveAlong leaves the parameter and answers the position the walk reaches.
    KWVector out;
    open->MoveAlong(&out, {0, 0, 0, 1}, 0.5f, 10.0f);
    ExpectAt(out, 10, 0, 5);
}

TEST_F(PathTest, AdvanceByDistanceOnOpenAndLoopedPaths)
{
    const struct {
        HashCode path;
        float t, d, expected;
    } cases[] = {
        {kOpen, 0, 5, 0.5f},     {kOpen, 0.5f, 10, 1.5f}, {kOpen, 0, 25, 2.0f},   {kOpen, 1.5f, -10, 0.5f},
        {kOpen, 1.5f, -20, 0.0f}, {kOpen, 0.3f, 0, 0.3f}, {kOpen, -3, 5, 0.5f},
        {kOne, 0.5f, 5, 0.0f},   {kOne, 0.5f, -5, 0.0f},  // one point: count - 1 either way
        // Looped: the closing segment has the parameters [3, 4), taken back to 0 at 4.
        {kLoop, 2.5f, 10, 3.5f}, {kLoop, 3.5f, 5, 0.0f},  {kLoop, 3.5f, 7, 0.2f},  {kLoop, 1, 45, 1.5f},
        {kLoop, 0.5f, -10, 3.5f}, {kLoop, 3.5f, -5, 3.0f}, {kLoop, 0.5f, -45, 0.0f}, {kLoop, 0.5f, -15, 3.0f},
        // Two coinciding points inside a loop: the walk passes the empty segment.
        {kRepeat, 0.5f, 10, 2.5f}, {kRepeat, 2.5f, -10, 0.5f},
        // All points coincide: the walk ends at the point reached.
        {kSame, 0, 5, 0.0f},     {kSame, 1, -5, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.path << std::dec << " t " << c.t << " d " << c.d);
        const float u = Path(c.path)->AdvanceByDistance(c.t, c.d);
        if (c.path == kSame)
            EXPECT_EQ(u, std::floor(u));
        else
            EXPECT_NEAR(u, c.expected, 1e-4f);
    }
}

TEST_F(PathTest, ProjectionOntoOpenLoopedAndOnePointPaths)
{
    const struct {
        HashCode path;
        float p[3];
        float distance, parameter;
        float q[3];
    } cases[] = {
        {kOpen, {-5, 0, 1}, std::sqrt(26.0f), 0.0f, {0, 0, 0}},      // before the open start
        {kOpen, {5, 0, -3}, 3.0f, 0.5f, {5, 0, 0}},
        {kOpen, {12, 0, 15}, std::sqrt(29.0f), 2.0f, {10, 0, 10}},   // past the open end
        {kOpen, {0, 0, 10}, 10.0f, 0.0f, {0, 0, 0}},                 // as near the start as the end: the start
        {kOpen, {8, 0, 2}, 2.0f, 1.2f, {10, 0, 2}},                  // as near both sides of a corner: the later
        {kLoop, {-1, 0, 5}, 1.0f, 3.5f, {0, 0, 5}},                  // on the closing segment
        {kLoop, {1, 0, 11}, 1.0f, 2.9f, {1, 0, 10}},
        {kOne, {3, 0, 4}, std::sqrt(999999.0f), 0.0f, {0, 0, 0}},    // no segment at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.path << std::dec << " " << c.p[0] << " " << c.p[2]);
        KWVector q{9, 9, 9, 9};
        float u = -9;
        EXPECT_NEAR(Path(c.path)->Project({c.p[0], c.p[1], c.p[2], 0}, &q, &u), c.distance, 1e-3f);
        EXPECT_NEAR(u, c.parameter, 1e-4f);
        ExpectAt(q, c.q[0], c.q[1], c.q[2]);
    }
    KWVector q;
    float u;
    EXPECT_EQ(Path(kEmpty)->Project({0, 0, 0, 1}, &q, &u), -1.0f);
}

TEST_F(PathTest, SplinePathRepeatsItsFirstPointsWhenLooped)
{
    XPath* path = Path(kSpline);
    XSpline* s = path->GetSpline();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetCount(), 7);
    for (int i = 0; i < 3; ++i) {
        const KWVector a = s->GetControlPoint(4 + i), b = s->GetControlPoint(i);
        ExpectAt(a, b.x, b.y, b.z);
    }
    EXPECT_EQ(path->GetLastIndex(), 6);
    EXPECT_TRUE(path->IsValidIndex(6));
    EXPECT_EQ(path->GetPoint(5), path->GetPoint(1));  // wraps by the point count
    // Negative indexes do not wrap: they name no point.
    for (int32_t i : {-1, -4, -8}) EXPECT_EQ(path->GetPoint(i), nullptr) << i;
    EXPECT_FALSE(s->SetPath(path));  // bound already
    // A second spline over the path solves its own table; unbinding it solves again
    // over no points, which drops the old table.
    auto* other = new XSpline;
    EXPECT_TRUE(other->SetPath(path));
    EXPECT_TRUE(other->HasTable());
    EXPECT_TRUE(other->SetPath(nullptr));
    EXPECT_EQ(other->GetCount(), 0);
    EXPECT_FALSE(other->HasTable());
    delete other;
    // The curve passes its points; the parameter table holds their parameters.
    ExpectAt(s->Evaluate(2.0f), 10, 0, 10);
    EXPECT_FLOAT_EQ(static_cast<XPath_Spline*>(path)->GetPointParameter(2), 2.0f);
    KWVector out;
    path->MoveAlong(&out, {0, 0, 0, 1}, 0.0f, 0.0f);
    ExpectAt(out, 0, 0, 0);
}

// A spline path over a record without points keeps no spline: it projects nothing (-1),
// names no point and copies the position it is asked to move along.
TEST_F(PathTest, SplinePathWithoutPointsHasNoSpline)
{
    auto* path = static_cast<XPath*>(XPath_Spline::Create());
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(path->InitFromEntity(kEmpty));
    EXPECT_EQ(path->GetSpline(), nullptr);
    KWVector q{9, 9, 9, 9};
    float u = -9;
    EXPECT_EQ(path->Project({1, 0, 1, 1}, &q, &u), -1.0f);
    EXPECT_EQ(path->GetLastIndex(), -1);
    EXPECT_FALSE(path->IsValidIndex(0));
    KWVector out;
    path->MoveAlong(&out, {3, 4, 5, 1}, 0.0f, 2.0f);
    ExpectAt(out, 3, 4, 5);
    delete path;
}

TEST_F(PathTest, LookupByIdFollowsTheListsAfterEveryChange)
{
    // A second build without a clear files every record again: the lookup keeps the path
    // filed first, as a scan of the lists in order finds it.
    XPath* open = Path(kOpen);
    XPath* same = Path(kSame);
    manager.Build();
    ASSERT_EQ(manager.GetPathCount(), 16);
    EXPECT_EQ(Path(kOpen), open);
    EXPECT_EQ(Path(kSame), same);
    EXPECT_NE(manager.GetList(0)->GetData()[3], open);

    // Cleared paths are not found; a build over another map finds only its paths.
    manager.Clear();
    EXPECT_EQ(Path(kOpen), nullptr);
    EXPECT_EQ(Path(kLoop), nullptr);
    g_GameItemEnv.ReleaseMaps();
    MapSpec other = MapSpec::Row(2);
    other.paths = {MapSpec::Path::Through(0x0B000010, {{0, 0, 0}, {1, 0, 0}}, 0x4),
                   MapSpec::Path::Through(kLoop, {{0, 0, 0}, {2, 0, 0}})};
    m_Maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{other});
    ASSERT_NE(g_GameItemEnv.AddMap(m_Maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
    manager.Build();
    EXPECT_EQ(Path(kOpen), nullptr);
    ASSERT_NE(Path(0x0B000010), nullptr);
    EXPECT_EQ(Path(0x0B000010), manager.GetList(2)->GetData()[0]);
    ASSERT_NE(Path(kLoop), nullptr);
    EXPECT_EQ(Path(kLoop), manager.GetList(0)->GetData()[0]);
}
