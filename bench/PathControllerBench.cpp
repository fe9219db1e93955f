// 200 path controllers walking a map of 50 looped paths, one frame per iteration
// (microseconds per frame), beside the same walk by controllers that hold their path's
// point records: what finding the record by id on every access costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathController.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

// Walks path controllers round looped paths, first through XPathController and then through a
// hand-written copy of the walk. Both runs use one World, built on first use and never reset, so
// item positions carry over from run to run. In each frame the controllers first add a velocity to
// their items' physics, then Move applies it and clears it. The second run takes its starting
// targets and headings from the real controllers but advances its own copies.
constexpr int kPaths = 50;
constexpr int kControllers = 200;
constexpr int kPointsPerPath = 6;
constexpr float kSpeed = 6.0f;

struct World {
    std::unique_ptr<MapFileFixture> maps;
    std::vector<XItem*> items;
    std::vector<XPathController*> controllers;
    World()
    {
        // Set before any controller is made, since the steps below scale with the global frame
        // factor.
        SetFrameRate(60);
        MapSpec m = MapSpec::Row(2);
        for (int p = 0; p < kPaths; ++p) {
            std::vector<std::array<float, 3>> points;
            for (int i = 0; i < kPointsPerPath; ++i) {
                // Six points 60 degrees apart on a circle of radius 8, with centres 30 apart in
                // rows of ten. Path 23 is centred on x = 90, z = 60, so its first point is (98, 0,
                // 60).
                const float a = float(i) * 6.2831853f / float(kPointsPerPath);
                points.push_back({float(p % 10) * 30.0f + std::cos(a) * 8.0f, 0.0f,
                                  float(p / 10) * 30.0f + std::sin(a) * 8.0f});
            }
            m.paths.push_back(MapSpec::Path::Through(0x0B000100u + HashCode(p), points, MapSpec::Path::kLooped));
        }
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{m});
        g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        // The map has to be added before this, and the lists created before Build fills them.
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        for (int c = 0; c < kControllers; ++c) {
            auto* item = static_cast<XItem*>(XItem::Create());
            item->SetPhysics(new XItemPhysics());
            auto* controller = static_cast<XPathController*>(XPathController::Create());
            controller->m_pItem = item;
            // Four controllers share a path: those on path 0 are numbers 0, 50, 100 and 150,
            // starting at points 0, 2, 4 and 0.
            controller->m_PathId = 0x0B000100u + HashCode(c % kPaths);
            // The order matters: attaching needs the path id, placing needs the path, and the
            // heading depends on where the item was placed.
            controller->AttachPath();
            controller->PlaceAtPoint(c % kPointsPerPath);
            controller->ComputeHeading();
            // Current and target speed start equal, so there is no speeding up to time.
            controller->m_Speed = controller->m_TargetSpeed = kSpeed;
            items.push_back(item);
            controllers.push_back(controller);
        }
    }
};

World& TheWorld()
{
    // Built on the first call, which both runs make before their timed loops.
    static World world;
    return world;
}

// The physics' share of the frame: the item moves by the velocity the controller added.
void Move(XItem* item)
{
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    KWVector v = physics->m_Velocity * (g_FrameRate.frameFactor / 60.0f);
    // Cleared so that the addition leaves the position's own w as it was.
    v.w = 0.0f;
    item->m_Position = item->m_Position + v;
    // Controllers add to the velocity each frame, so without this reset the steps would pile up.
    physics->m_Velocity = {0, 0, 0, 0};
}

void BM_PathControllersFrame(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        for (XPathController* c : w.controllers) c->Update(0, 0);
        for (XItem* item : w.items) Move(item);
    }
}
BENCHMARK(BM_PathControllersFrame)->Unit(benchmark::kMicrosecond);

// Reference: the same walk (arrival within 0.075, advance with wrap, heading, step
// and the landing step) over point records each controller holds.
struct HeldController {
    // Points into the path's records, which stay valid because the static World keeps the map file
    // alive.
    const XPathPoint* points;
    int32_t count;
    int32_t target;
    KWVector heading;
    XItem* item;
};

void BM_PathControllersHeldRecords(benchmark::State& state)
{
    World& w = TheWorld();
    std::vector<HeldController> held;
    for (XPathController* c : w.controllers) {
        XPath* path = c->GetPath();
        held.push_back({path->GetPointRecord(0), path->GetPointCount(), c->m_TargetPoint, c->m_Heading, c->GetItem()});
    }
    for (auto _ : state) {
        for (HeldController& h : held) {
            const XPathPoint& p = h.points[h.target];
            KWVector offset = h.item->m_Position - KWVector{p.x, p.y, p.z, 0.0f};
            const float sq = offset.x * offset.x + offset.z * offset.z;
            // This is the squared distance in the ground plane, so arrival means within about 0.27
            // units.
            if (sq < 0.075f) {
                h.target = (h.target + 1) % h.count;
                const XPathPoint& n = h.points[h.target];
                KWVector v = h.item->m_Position - KWVector{n.x, n.y, n.z, 0.0f};
                v.w = 1.0f;
                // The vector runs from the point to the item, so it is negated to head towards the
                // point.
                h.heading = NormaliseIfLonger4(v, 0.00001f) * -1.0f;
            }
            KWVector step = h.heading * kSpeed;
            const KWVector frame = step * (g_FrameRate.frameFactor / 60.0f);
            // If this frame's step would pass the target, the step becomes the exact remaining
            // offset; the 60 / frameFactor cancels the scaling in Move. The offset still refers to
            // the old target, so a controller that has just arrived is left out.
            if (sq >= 0.075f && frame.x * frame.x + frame.z * frame.z > sq)
                step = offset * (-60.0f / g_FrameRate.frameFactor);
            static_cast<XItemPhysics*>(h.item->m_pPhysics)->AddMoveVector(step);
        }
        for (XItem* item : w.items) Move(item);
    }
}
BENCHMARK(BM_PathControllersHeldRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
