// A ball track's traffic: 8 lanes of 40 balls each (half of every lane in the visible
// zone), one frame of every ball's update per iteration (microseconds per frame)
// without the floor probe, beside a plain loop that advances 320 lane parameters over
// the same segment arrays and interpolates their positions, and a second reference that
// adds the visibility test, smoothing, rolling and heading maths. A last run keeps the
// throttle and counts the floor probes it admits per frame (at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_TBall_Traffic.h"
#include "Code/Game/items/XTBallThrottle.h"
#include "Code/Game/items/XTrackLane.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

constexpr int kTrackLanes = 8, kBallsPerLane = 40;
constexpr HashCode kBenchBall = 0x02000501;

struct TrackWorld {
    std::unique_ptr<MapFileFixture> maps;
    std::vector<std::unique_ptr<XTrackLane>> lanes;
    std::vector<XItemHandler_TBall*> balls;
    TrackWorld()
    {
        SetFrameRate(60);
        // Each lane: a long loop over both zones (x 1..19), its lanes side by side in z.
        MapSpec m = MapSpec::Row(2);
        for (int l = 0; l < kTrackLanes; ++l) {
            const float z = float(l);
            std::vector<std::array<float, 3>> points;
            for (int i = 0; i <= 9; ++i) points.push_back({1.0f + 2.0f * float(i), 0.0f, z});
            for (int i = 9; i >= 0; --i) points.push_back({1.0f + 2.0f * float(i), 0.0f, z + 0.5f});
            m.paths.push_back(MapSpec::Path::Through(0x0B000500u + HashCode(l), points, MapSpec::Path::kLooped));
        }
        const auto ball = [](TestSupport::GeoFileBuilder& b) {
            const float lo[3] = {-0.5f, 0.0f, -0.5f}, hi[3] = {0.5f, 1.0f, 0.5f};
            b.AddEntityEntry(kBenchBall, b.AddEntity(0, 0x601, 148, 1.0f, lo, hi));
        };
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{m}, "LEVEL1", ball);
        KWItemAnimator_Map* map = g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        map->m_State.m_Zones[0].m_Visible = 1;  // x below 10: half of every lane
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        for (int l = 0; l < kTrackLanes; ++l) {
            lanes.push_back(std::make_unique<XTrackLane>(0x0B000500u + HashCode(l)));
            XTrackLane* lane = lanes.back().get();
            for (int b = 0; b < kBallsPerLane; ++b) {
                XItem* item = XGameItemEnv::CreateItem(maps->File(), int32_t(kBenchBall), &XItemHandler_TBall_Traffic::s_Class);
                auto* handler = static_cast<XItemHandler_TBall*>(item->m_pHandler);
                handler->m_pLane = lane;
                handler->m_LaneParameter = lane->m_PointCountF * float(b) / float(kBallsPerLane);
                handler->m_Speed = 6.0f;
                handler->StartOnLane();
                balls.push_back(handler);
            }
        }
    }
};

TrackWorld& TheTrackWorld()
{
    static TrackWorld world;
    return world;
}

void BM_BallTrackFrame(benchmark::State& state)
{
    TrackWorld& w = TheTrackWorld();
    // No ticket is ever admitted: the floor probe is left out of the measure.
    XTBallThrottle::s_HighestAdmitted = INT32_MAX;
    for (auto _ : state)
        for (XItemHandler_TBall* ball : w.balls) ball->UpdateActive();
    XTBallThrottle::s_HighestAdmitted = -1;
}
BENCHMARK(BM_BallTrackFrame)->Unit(benchmark::kMicrosecond);

// The reference loops' advance: the parameter moved along its segment (a frame's step
// is shorter than every segment), wrapped at the lane's end.
float PlainAdvance(const XTrackLane* l, float t, float step)
{
    const XTrackSegment* s = &l->m_Segments[int32_t(t)];
    const float u = t + step / s->length;
    return u >= l->m_PointCountF ? u - l->m_PointCountF : u;
}

// Reference: the same advance and position over the lanes' segment arrays.
void BM_BallTrackPlainLoop(benchmark::State& state)
{
    TrackWorld& w = TheTrackWorld();
    std::vector<float> t;
    std::vector<const XTrackLane*> lane;
    std::vector<KWVector> position(w.balls.size());
    for (XItemHandler_TBall* ball : w.balls) t.push_back(ball->m_LaneParameter), lane.push_back(ball->m_pLane);
    const float step = 6.0f / 60.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < t.size(); ++i) {
            const float u = t[i] = PlainAdvance(lane[i], t[i], step);
            const XTrackSegment& at = lane[i]->m_Segments[int32_t(u)];
            position[i] = at.start + at.delta * (u - std::floor(u));
        }
        benchmark::DoNotOptimize(position.data());
    }
}
BENCHMARK(BM_BallTrackPlainLoop)->Unit(benchmark::kMicrosecond);

// Reference with the rest of the per-ball maths that the ball's frame must do and the
// plain loop above leaves out: each ball's segment visibility (here a precomputed flag
// a segment, the cheapest lookup possible), and for shown balls the smoothing toward
// the lane position, the rolling angle (atan) and the heading (atan2). The ratio of the
// ball's frame to this one is the overhead of the handler itself.
void BM_BallTrackPlainLoopSameMaths(benchmark::State& state)
{
    TrackWorld& w = TheTrackWorld();
    std::vector<float> t;
    std::vector<const XTrackLane*> lane;
    std::vector<KWVector> position, movement;
    std::vector<KWVector> rotation(w.balls.size(), KWVector{0, 0, 0, 0});
    std::vector<std::vector<uint8_t>> visible;
    KWItemEnv* env = KWItemEnv::GetInstance();
    for (const auto& l : w.lanes) {
        visible.emplace_back();
        for (int32_t k = 0; k < l->m_PointCount; ++k) visible.back().push_back(env->IsZoneVisible(l->m_Segments[k].zone));
    }
    for (XItemHandler_TBall* ball : w.balls) {
        t.push_back(ball->m_LaneParameter), lane.push_back(ball->m_pLane);
        position.push_back(ball->GetItem()->m_Position), movement.push_back(ball->m_Movement);
    }
    std::vector<const std::vector<uint8_t>*> laneVisible;
    for (XItemHandler_TBall* ball : w.balls)
        for (size_t l = 0; l < w.lanes.size(); ++l)
            if (w.lanes[l].get() == ball->m_pLane) laneVisible.push_back(&visible[l]);
    const float step = 6.0f / 60.0f, radius = 0.5f;
    for (auto _ : state) {
        for (size_t i = 0; i < t.size(); ++i) {
            const float u = t[i] = PlainAdvance(lane[i], t[i], step);
            if (!(*laneVisible[i])[size_t(u)]) continue;
            const XTrackSegment& at = lane[i]->m_Segments[int32_t(u)];
            const KWVector target = at.start + at.delta * (u - std::floor(u));
            const KWVector next = position[i] + (target - position[i]) * 0.1f;
            const KWVector m = next - position[i];
            position[i] = next;
            movement[i] = m;
            rotation[i].x += std::atan(std::sqrt(m.x * m.x + m.z * m.z) / radius);
            rotation[i].y = std::atan2(m.x, m.z);
        }
        benchmark::DoNotOptimize(position.data());
        benchmark::DoNotOptimize(rotation.data());
    }
}
BENCHMARK(BM_BallTrackPlainLoopSameMaths)->Unit(benchmark::kMicrosecond);

// The throttle at work: floor probes admitted per frame.
void BM_BallTrackThrottledFrame(benchmark::State& state)
{
    TrackWorld& w = TheTrackWorld();
    int64_t probes = 0, frames = 0;
    for (auto _ : state) {
        for (XItemHandler_TBall* ball : w.balls) {
            const int32_t before = XTBallThrottle::s_HighestAdmitted;
            ball->UpdateActive();
            probes += XTBallThrottle::s_HighestAdmitted != before ? 1 : 0;
        }
        ++frames;
    }
    state.counters["probes_per_frame"] = frames ? double(probes) / double(frames) : 0.0;
}
BENCHMARK(BM_BallTrackThrottledFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
