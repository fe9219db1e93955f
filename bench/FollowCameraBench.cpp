// One follow-camera frame (the camera item's update: the follow mode with its probes,
// then the easing) in a map of 2,002 ray faces, the test level's floor in 0.5-unit cells
// with its camera wall: the subject stands 3 units from the wall facing away from it.
// Beside it the same number of bare RayQueryMap calls along the camera's view ray (from
// its goal target to its goal position). The proxy's physics step runs between frames,
// untimed. Argument 0: the camera as it settles (a clear view, one side probe a frame);
// 1: before each frame the camera is put back straight behind the subject, beyond the
// wall, with no search running, so that every frame meets the wall and starts a search.
// Counters: probes per frame, ns per frame and per bare query, and the ratio of a
// frame to its probes' bare queries (goal: under 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <numbers>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GameDataSet;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
using TestSupport::MeshSpec;

constexpr HashCode kFollowBenchMesh = 0x23000101u;

struct FollowBenchWorld {
    FollowBenchWorld()
    {
        SetFrameRate(60);
        MapSpec spec = MapSpec::Row(2);
        for (MapSpec::Zone& zone : spec.zones) zone.subZone = kFollowBenchMesh;
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{spec}, "LEVEL1", [](TestSupport::GeoFileBuilder& b) {
            MeshSpec::FloorSpec floor;
            floor.columns = 40;
            floor.rows = 25;
            floor.cell = 0.5f;
            floor.corner = {0.0f, GameDataSet::kFloorHeight, -2.5f};
            MeshSpec mesh = MeshSpec::Floor(floor);
            GameDataSet::AddCameraWall(mesh);
            b.AddEntry(TestSupport::kGeoSubZones, kFollowBenchMesh, b.AddMesh(0, mesh));
        });
        if (!maps->Linked() || !g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr)) return;
        g_CameraState.Reset();
        g_CameraSubject.Reset();
        camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
        if (!camera) return;
        subject = static_cast<XItem*>(XItem::Create());
        const float* at = GameDataSet::kPlayerStartAt;
        subject->m_Position = {at[0], at[1] + 0.5f, at[2], 1.0f};
        subject->m_Rotation.y = std::numbers::pi_v<float> * 0.5f;  // facing +x, the wall behind
        subject->SetHandler(static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create()));
        camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, false, 0);
        camera->SetTargetItem(subject);
        follow = static_cast<XCameraMode_Follow*>(camera->GetMode(XItemHandler_Camera::MODE_FOLLOW));
    }
    ~FollowBenchWorld()
    {
        XItemHandler_Camera::DestroyCameraItem();
        delete subject;
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        g_CameraItem = nullptr;
        g_CameraHandler = nullptr;
    }
    std::unique_ptr<MapFileFixture> maps;
    XItemHandler_Camera* camera = nullptr;
    XCameraMode_Follow* follow = nullptr;
    XItem* subject = nullptr;
};

void BM_FollowCameraFrame(benchmark::State& state)
{
    FollowBenchWorld w;
    if (!w.follow) {
        state.SkipWithError("the map or the camera was not made");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration frames{}, bare{};
    uint64_t probes = 0, hits = 0;
    const bool blocked = state.range(0) != 0;
    for (auto _ : state) {
        if (blocked) {
            state.PauseTiming();
            const KWVector behind = XCameraMode::OrbitPoint(g_CameraState.m_Target, 1.5f * std::numbers::pi_v<float>,
                                                            0.2f, 9.6f);
            g_CameraState.m_Position = behind;
            g_CameraState.MoveProxy(behind);
            w.follow->m_Searching = 0;
            state.ResumeTiming();
        }
        const uint32_t before = w.follow->m_ProbeCount;
        const auto t0 = Clock::now();
        w.camera->UpdateActive();
        const auto t1 = Clock::now();
        const uint32_t n = w.follow->m_ProbeCount - before;
        const KWVector from = g_CameraState.m_GoalTarget, delta = g_CameraState.m_GoalPosition - from;
        for (uint32_t i = 0; i < n; ++i) {
            KWRayQuery q;
            q.Init(from, delta, 0, 0, 0, 0);
            g_GameItemEnv.RayQueryMap(&q, 0);
            hits += q.IsHit() ? 1 : 0;
        }
        const auto t2 = Clock::now();
        // The proxy's physics step (untimed) carries the camera on, as the world's step does.
        if (XItemPhysics* proxy = g_CameraState.m_pProxyPhysics) {
            proxy->Update();
            proxy->ResolveCollisions();
        }
        frames += t1 - t0;
        bare += t2 - t1;
        probes += n;
    }
    benchmark::DoNotOptimize(hits);
    const auto ns = [](Clock::duration d) {
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    };
    const double iterations = double(state.iterations());
    state.counters["probes_per_frame"] = double(probes) / iterations;
    state.counters["ns_per_frame"] = ns(frames) / iterations;
    state.counters["ns_per_bare_query"] = probes ? ns(bare) / double(probes) : 0.0;
    state.counters["bare_hit_share"] = probes ? double(hits) / double(probes) : 0.0;
    state.counters["ratio"] = ns(bare) > 0.0 ? ns(frames) / ns(bare) : 0.0;
}
BENCHMARK(BM_FollowCameraFrame)->Arg(0)->Arg(1);

}  // namespace
