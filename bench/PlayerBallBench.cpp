// The player ball's hot paths. Its contacts with other items: CollideWithItems over 500
// collidable items of two sphere shapes each, both passes (the collidable list, then the
// world's main list, which takes each item's shapes again: standing still and unposed,
// the items' kept shapes are copied, not gathered from their skins), no item
// touching the ball (a shape clearly out of its reach along some axis skips the
// exact test), microseconds a frame, beside a plain loop of the same 2,000
// sphere-shape overlap tests on shapes made beforehand. The chase's guide search over
// 50 paths of 200 points in list 5, beside a plain nearest-point scan of the same points
// held in arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/player/XItemHandler_PlayerBallChase.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::GameDataSet;
using TestSupport::GeoFileBuilder;
using TestSupport::MapSpec;

constexpr int kBallBenchItems = 500, kGuidePaths = 50, kGuidePoints = 200;
constexpr HashCode kShapeSkin = 0x0D000500, kShapeModel = 0x03000500;
constexpr HashCode kFirstGuide = 0x0B000600;

// A model of two sphere shapes (radius 0.5, 0.6 either side of its origin along x) on
// a still two-bone skin.
void AddTwoShapeModel(GeoFileBuilder& b)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    for (float x : {-0.6f, 0.6f}) {
        GeoFileBuilder::SkinLocatorSpec shape;
        shape.extent[0] = shape.extent[1] = shape.extent[2] = 0.5f;
        shape.position[0] = x;
        shape.position[1] = 0.5f;
        skin.locators.push_back(shape);
    }
    b.AddEntry(TestSupport::kGeoAnimSkins, kShapeSkin, b.AddSkin(0, skin));
    b.SetSkinEntry(kShapeSkin, {kShapeSkin});
    GeoFileBuilder::AnimSpec spec;
    spec.frameCount = 10;
    spec.frameRate = 60;
    spec.boneCount = 2;
    spec.key = kShapeModel;
    const std::vector<uint8_t> keys =
        TestSupport::EncodeKeyBlock(std::vector<TestSupport::KeyChannel>(9, TestSupport::ConstantChannel(0, 10)), 0, 10);
    b.AddAnimEntry(kShapeModel, b.AddAnim(0, spec), b.AddBlob(0, keys, 4), uint32_t(keys.size()));
    b.SetAnimModel(kShapeModel, kShapeSkin);
}

// One file with the ball's model, the two-shape model and a map whose 50 guide paths
// (list 5) run along +z, 2 units apart in x; the ball's sound data in a file of its own.
struct BallBenchWorld {
    // First, so the files whose anims use the cache go before it.
    TestSupport::AnimCacheScope cache{64, 0x100000, 0x40000};
    std::unique_ptr<TestSupport::RegisteredGeoFile> sounds;
    std::unique_ptr<TestSupport::MapFileFixture> file;
    XItemHandler_PlayerBall* ball = nullptr;
    std::vector<XItem*> items;
    XItemHandler_PlayerBallChase* chase = nullptr;
    bool guidesReady = false;

    BallBenchWorld()
    {
        SetFrameRate(60);
        GeoFileBuilder soundFile(GameDataSet::kBallSoundFile);
        GameDataSet::AddBallSounds(soundFile);
        sounds = std::make_unique<TestSupport::RegisteredGeoFile>(soundFile);
        MapSpec m = MapSpec::Row(2);
        for (int p = 0; p < kGuidePaths; ++p) {
            std::vector<std::array<float, 3>> points;
            for (int i = 0; i < kGuidePoints; ++i) points.push_back({2.0f * float(p), 1.0f, float(i - kGuidePoints / 2)});
            m.paths.push_back(MapSpec::Path::Through(kFirstGuide + HashCode(p), points, 0x400));
        }
        file = std::make_unique<TestSupport::MapFileFixture>(std::vector<MapSpec>{m}, "BALLBENCH", [](GeoFileBuilder& b) {
            GameDataSet::AddBallModel(b);
            AddTwoShapeModel(b);
        });
        KWItemEnv* env = KWItemEnv::GetInstance();
        if (!file->Linked() || !env) return;
        // A file the program loads has a generation, so the references into it keep the
        // entries they found; the fixture attaches its image without one, which would
        // make every skin reference search the file's table again each time.
        if (file->File()->m_Generation < 0) file->File()->m_Generation = 0;

        XItem* item = XGameItemEnv::CreateItem(file->File(), int32_t(XItemHandler_PlayerBall::kBodyAnim),
                                               &XItemHandler_PlayerBall::s_Class);
        if (!item || !IsKindOf(item->m_pHandler, &XItemHandler_PlayerBall::s_Class)) return;
        item->m_Position = {0.0f, 1.0f, 0.0f, 1.0f};
        env->AddItem(item, 5, 100);
        ball = static_cast<XItemHandler_PlayerBall*>(item->m_pHandler);
        ball->PlaceOnItem();
        // A 25 x 20 grid 3 units apart, its nearest row 3 units from the ball.
        for (int i = 0; i < kBallBenchItems; ++i) {
            XItem* other = XGameItemEnv::CreateItem(file->File(), int32_t(kShapeModel), &XItemHandler::s_Class);
            if (!other) return;
            // The item takes its model's animator as a spawned item does: its shapes are
            // the skin's two locators.
            other->AddAnimator(CreateItemAnimator(file->File(), kShapeModel));
            other->m_Position = {3.0f * float(i % 25 - 12), 1.0f, 3.0f + 3.0f * float(i / 25), 1.0f};
            other->m_WorldValid = 0;
            env->AddItemLast(other, 1u << KWItemEnv::COLLIDABLE_LIST);
            other->UpdateAnimators();
            items.push_back(other);
        }

        // The guides: the path lists rebuilt from this file's map alone.
        g_GameItemEnv.AddMap(file->File(), TestSupport::MapFileFixture::Code(0), nullptr);
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        const GrowableArray<XPath*>* guides = g_GameItemEnv.m_PathManager.GetList(XItemHandler_PlayerBallChase::kGuideList);
        guidesReady = guides && guides->GetCount() == kGuidePaths;
        auto* runner = static_cast<XItem*>(XItem::Create());
        chase = static_cast<XItemHandler_PlayerBallChase*>(XItemHandler_PlayerBallChase::Create());
        runner->SetHandler(chase);
        // Between the middle paths, a third of the way along them.
        runner->m_Position = {float(kGuidePaths) - 0.7f, 1.0f, -30.3f, 1.0f};
    }
};

BallBenchWorld& TheBallBenchWorld()
{
    static BallBenchWorld world;
    return world;
}

void BM_BallCollideWithItems(benchmark::State& state)
{
    BallBenchWorld& w = TheBallBenchWorld();
    if (!w.ball || int(w.items.size()) != kBallBenchItems) {
        state.SkipWithError("the ball or its items could not be made");
        return;
    }
    int shapes = 0;
    GrowableArray<KWLocatorRecord> records{0, 4};
    for (XItem* item : w.items) {
        records.SetCount(0);
        item->GatherLocators(0x10000001, &records, 0);
        shapes += records.GetCount();
    }
    if (shapes != 2 * kBallBenchItems) {
        state.SkipWithError("the items do not answer two shapes each");
        return;
    }
    const KWVector at = w.ball->Sphere()->m_Position;
    for (auto _ : state) w.ball->CollideWithItems();
    state.counters["shapes"] = double(shapes);
    benchmark::DoNotOptimize(w.ball->Sphere()->m_Velocity);
    if (Length3(w.ball->Sphere()->m_Position - at) > 0.0f) state.SkipWithError("an item touched the ball");
}
BENCHMARK(BM_BallCollideWithItems)->Unit(benchmark::kMicrosecond);

// Reference: the same shapes, made once, each tested against the ball's sphere twice.
void BM_BallShapeOverlapPlainLoop(benchmark::State& state)
{
    BallBenchWorld& w = TheBallBenchWorld();
    if (!w.ball) {
        state.SkipWithError("the ball could not be made");
        return;
    }
    std::vector<KWCollisionShape> shapes;
    GrowableArray<KWLocatorRecord> records{0, 4};
    for (XItem* item : w.items) {
        records.SetCount(0);
        item->GatherLocators(0x10000001, &records, 0);
        for (int i = 0; i < records.GetCount(); ++i) shapes.push_back(KWCollisionShape::FromGeometry(records[i]));
    }
    if (shapes.size() != size_t(2 * kBallBenchItems)) {
        state.SkipWithError("the items do not answer two shapes each");
        return;
    }
    const KWCollisionShape own = KWCollisionShape::MakeSphere(w.ball->GetItem()->m_Position, 1.0f);
    for (auto _ : state) {
        int touching = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (const KWCollisionShape& shape : shapes) {
                KWShapeContact contact{};
                touching += KWCollisionShape::Contact(shape, own, &contact) ? 1 : 0;
            }
        benchmark::DoNotOptimize(touching);
    }
    state.counters["shapes"] = double(shapes.size());
}
BENCHMARK(BM_BallShapeOverlapPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_ChaseGuideSearch(benchmark::State& state)
{
    BallBenchWorld& w = TheBallBenchWorld();
    if (!w.guidesReady) {
        state.SkipWithError("the guide paths could not be built");
        return;
    }
    XPath* path = nullptr;
    int32_t index = -1;
    float direction = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.chase->FindGuide(&path, &index, &direction));
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ChaseGuideSearch)->Unit(benchmark::kMicrosecond);

// Reference: the nearest point of every path by a scan of its position array, the
// nearest of those kept, its next point's direction taken.
void BM_GuideNearestPointPlainScan(benchmark::State& state)
{
    BallBenchWorld& w = TheBallBenchWorld();
    if (!w.guidesReady) {
        state.SkipWithError("the guide paths could not be built");
        return;
    }
    std::vector<std::vector<std::array<float, 3>>> paths;
    const GrowableArray<XPath*>& guides = *g_GameItemEnv.m_PathManager.GetList(XItemHandler_PlayerBallChase::kGuideList);
    for (int32_t p = 0; p < guides.GetCount(); ++p) {
        paths.emplace_back();
        for (int32_t i = 0; i < guides[p]->GetPointCount(); ++i) {
            const XPathPoint* q = guides[p]->GetPoint(i);
            paths.back().push_back({q->x, q->y, q->z});
        }
    }
    const KWVector at = w.chase->GetItem()->m_Position;
    for (auto _ : state) {
        float best = FLT_MAX, direction = 0.0f;
        size_t bestPath = 0;
        for (size_t p = 0; p < paths.size(); ++p) {
            const std::vector<std::array<float, 3>>& points = paths[p];
            float nearest = FLT_MAX;
            size_t n = 0;
            for (size_t i = 0; i < points.size(); ++i) {
                const float dx = at.x - points[i][0], dy = at.y - points[i][1], dz = at.z - points[i][2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < nearest) nearest = d2, n = i;
            }
            if (n + 1 >= points.size() || !(nearest < best)) continue;
            best = nearest;
            bestPath = p;
            direction = std::atan2(points[n + 1][0] - points[n][0], points[n + 1][2] - points[n][2]);
        }
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(bestPath);
        benchmark::DoNotOptimize(direction);
    }
}
BENCHMARK(BM_GuideNearestPointPlainScan)->Unit(benchmark::kMicrosecond);

}  // namespace
