// The trigger manager's frame over 200 live platform triggers, each on a 20-point path of
// its own, whose range distance runs through the path (nearest point, then its two
// segments), beside a plain loop of the same point and point-to-segment distances over
// contiguous points. Both are reported per trigger; the goal is within 3x of the loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Platform.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/TriggerTableBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

// Compares the trigger manager's update with a bare distance loop over the same geometry.
// PathPoint supplies the points to both sides, and both measure from (0, 1, 0). PlatformLevel
// turns the points into map paths and a trigger table, then regroups the triggers so that one
// update reaches them all. Setup stays outside the timed loops, and both runs report time per
// trigger from the same count.
constexpr int kPlatforms = 200;
constexpr int kPoints = 20;
constexpr HashCode kFirstPath = 0x0B000200u;

// Lays the paths out in 10 rows of 20, each winding along z with its height cycling through 0, 1
// and 2. Path 45 has column 5 and row 2, so its point 0 is (-60 + 4, 0, -36).
std::array<float, 3> PathPoint(int path, int i)
{
    const float a = float(i) * 0.35f;
    return {float(path % 20) * 12.0f - 120.0f + std::cos(a) * 4.0f, float(i % 3),
            float(path / 20) * 12.0f - 60.0f + float(i) * 0.8f};
}

struct PlatformLevel {
    // Declared before the manager, so the map file outlives it on destruction.
    std::unique_ptr<MapFileFixture> maps;
    XTriggerManager manager;
    PlatformLevel()
    {
        MapSpec m = MapSpec::Row(2);
        TestSupport::TriggerTableBuilder table;
        for (int p = 0; p < kPlatforms; ++p) {
            std::vector<std::array<float, 3>> points;
            for (int i = 0; i < kPoints; ++i) points.push_back(PathPoint(p, i));
            m.paths.push_back(MapSpec::Path::Through(kFirstPath + HashCode(p), points));
            // The trigger stands on its path's first point and is tied to the path by the id
            // passed as parameter 2.
            const std::array<float, 3> at = points[0];
            // No item: the frame is the distance work, not the items'.
            table.Add(TestSupport::TriggerSpec().Row(0).At(at[0], at[1], at[2]).Param(2, kFirstPath + HashCode(p)));
        }
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{m});
        g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        g_GameItemEnv.m_PathManager.CreateLists();
        // Paths can be built only once the map holding them is added and the lists exist.
        g_GameItemEnv.m_PathManager.Build();
        const XTriggerManager::TypeEntry types[] = {{0, &XTrigger_Platform::s_Class}};
        const std::vector<uint8_t> bytes = table.Build();
        manager.SetTypeTable(types, 1);
        manager.BuildFromTable({bytes.data(), bytes.data() + bytes.size()}, bytes.data(), 0x01000001);
        // The groups made from the table are replaced by a single always-live one, so all 200
        // triggers are updated wherever they lie. The count is zeroed because the array would
        // otherwise keep pointers to deleted groups. The triggers are fetched from the manager
        // afterwards, so they must not go with their groups.
        for (XTriggerManager::ZoneGroup* g : manager.m_Groups) delete g;
        manager.m_Groups.SetCount(0);
        auto* live = new XTriggerManager::ZoneGroup();
        live->m_ZoneCode = XTriggerManager::kAlwaysLiveZone;
        manager.m_Groups.Add(live);
        for (int i = 0; i < kPlatforms; ++i) live->m_Triggers.Add(manager.GetTrigger(i));
    }
};

void BM_PlatformTriggersUpdate(benchmark::State& st)
{
    PlatformLevel level;
    for (auto _ : st) level.manager.Update({0, 1, 0, 1});
    // Rate and invert together give elapsed time divided by the count, in seconds: 1,000 frames
    // taking 20 ms give 0.02 / 200,000 = 1e-7, or 100 ns a trigger.
    st.counters["ns/trigger"] = benchmark::Counter(double(st.iterations()) * kPlatforms,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlatformTriggersUpdate)->Unit(benchmark::kMicrosecond);

struct Point3 {
    float x, y, z;
};

// Projects p onto the line through a and b, limits t to the segment and returns the squared
// distance to that point. For p (0, 1, 0), a (-1, 0, 0) and b (3, 0, 0), t is 4 / 16 = 0.25, the
// closest point is the origin and the result is 1.
float SegmentDistanceSq(const Point3& p, const Point3& a, const Point3& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float len = dx * dx + dy * dy + dz * dz;
    // Here len is the squared length; a segment of no length would divide by zero, so t stays 0
    // and the distance is to a.
    float t = len > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y, ez = a.z + dz * t - p.z;
    return ex * ex + ey * ey + ez * ez;
}

void BM_PathDistanceFlatLoop(benchmark::State& st)
{
    std::vector<Point3> points;
    for (int p = 0; p < kPlatforms; ++p)
        for (int i = 0; i < kPoints; ++i) {
            const std::array<float, 3> q = PathPoint(p, i);
            points.push_back({q[0], q[1], q[2]});
        }
    std::vector<float> distances(kPlatforms);
    const Point3 reference{0, 1, 0};
    for (auto _ : st) {
        for (int p = 0; p < kPlatforms; ++p) {
            // Path p owns the 20 points from index p * 20, so path 3 starts at 60.
            const Point3* path = &points[size_t(p) * kPoints];
            int nearest = 0;
            float best = 3.4e38f;
            for (int i = 0; i < kPoints; ++i) {
                const float dx = path[i].x - reference.x, dy = path[i].y - reference.y, dz = path[i].z - reference.z;
                const float d = dx * dx + dy * dy + dz * dz;
                // The strict comparison keeps the earlier point on a tie.
                if (d < best) best = d, nearest = i;
            }
            float d2 = 3.4e38f;
            // An end point has only one segment: nearest 0 skips this test and nearest 19 skips
            // the next. With at least two points, one of them runs, so the starting value is
            // replaced.
            if (nearest > 0) d2 = std::min(d2, SegmentDistanceSq(reference, path[nearest - 1], path[nearest]));
            if (nearest < kPoints - 1) d2 = std::min(d2, SegmentDistanceSq(reference, path[nearest], path[nearest + 1]));
            // Squares are enough for comparing, so the root is taken once per path.
            distances[size_t(p)] = std::sqrt(d2);
        }
        benchmark::DoNotOptimize(distances.data());
        // Makes the compiler treat the stored distances as read, so the writes are not dropped.
        benchmark::ClobberMemory();
    }
    st.counters["ns/trigger"] = benchmark::Counter(double(st.iterations()) * kPlatforms,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathDistanceFlatLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
