// The game view's own per-frame work (fade step, shadow-projector set-up, listener
// matrix, render-target and effect-window updates) on top of drawing a scene of 200
// items through the view's environment view, beside drawing the same scene alone
// (DrawEnvView). The counter "added" is the view's share: ours over the reference - 1;
// the view's work alone is timed too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Code/Game/view/XGameView.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/MapViewRig.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

// ViewScene sets up a map, 200 counting items, a player and a view, and three benchmarks time
// parts of its frame. ViewFrame is exactly ViewWork followed by SceneOnly, so comparing it with
// SceneOnly isolates the view's share. The items draw nothing themselves: RenderItem only raises a
// counter shared by the whole scene, which keeps the reference cheap and the share visible. That
// counter is reached through a pointer, which must be set before an item is drawn.
struct SceneItem : KWItem {
    int* count = nullptr;
    int RenderItem(const KWMatrix*, const KWRenderState*) override { return ++*count; }
    bool GetBounds(KWBox* out, uint32_t) override
    {
        // Row 3 of the world matrix holds the translation, so the box is a unit cube that follows
        // the item: x = 6 gives 5.5 to 6.5.
        const KWVector p = m_WorldMatrix.GetRow(3);
        *out = {{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f, 0}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f, 0}};
        return true;
    }
};

struct ViewScene {
    ViewScene()
    {
        env = std::make_unique<TestSupport::TestItemEnv>();
        file = std::make_unique<MapFileFixture>(std::vector<MapSpec>{MapSpec::Row(20)});
        env->AddMap(file->File(), MapFileFixture::Code(0), nullptr);
        for (int i = 0; i < 200; ++i) {
            auto* item = new SceneItem;
            item->count = &drawn;
            // Items spread over x = 1 to 190 and z = -4 to 4; i = 195 wraps to x = 6, z = 2.
            item->m_WorldMatrix.SetRow(3, {1 + float(i % 190), 5, float(i % 9) - 4, 1});
            env->AddItem(item, 0, uint8_t(i % 200));
            items.push_back(item);
        }
        view = new XGameView();
        view->SetRectValues(0, 0, 640, 480);
        view->CreateEnvView(1);
        // The camera looks along +x, the direction in which the items are spread.
        camera.Look({5, 5, 0, 1}, {500, 5, 0, 1});
        // The player: its handler made through its class record on an item outside the world.
        playerItem = static_cast<XItem*>(XItem::Create());
        playerItem->m_Position = {20, 5, 0, 1};
        playerItem->SetHandler(static_cast<KWItemHandler*>(XItemHandler_Player::s_Class.Create()));
        g_PlayerHandler = static_cast<XItemHandler_Player*>(playerItem->m_pHandler);
        view->m_LightValid = 1;
        view->m_LightPoint = {10, 20, 3, 1};
        view->m_LightStrength = 1.2f;
    }
    ~ViewScene()
    {
        // Items leave the environment before they are deleted, and the maps are released while the
        // file behind them still exists, since members are destroyed after this body.
        delete playerItem;
        g_PlayerHandler = nullptr;
        delete view;
        for (SceneItem* i : items) {
            env->RemoveItem(i);
            delete i;
        }
        env->ReleaseMaps();
    }
    void SceneOnly() { view->DrawEnvView(&camera, camera.WorldMatrix()); }
    void ViewFrame()
    {
        ViewWork();
        SceneOnly();
    }
    void ViewWork()
    {
        view->ApplyFade();
        view->SetUpShadowProjector();
        KWMatrix listener;
        view->BuildListenerMatrix(listener);
        benchmark::DoNotOptimize(listener);
        view->UpdateRenderTarget();
        view->UpdateEffectWindows();
    }
    // Declared first, so the display is made before the other members and outlives them.
    TestSupport::ScopedDisplay display;
    TestSupport::LookCamera camera;
    std::unique_ptr<TestSupport::TestItemEnv> env;
    std::unique_ptr<MapFileFixture> file;
    std::vector<SceneItem*> items;
    XItem* playerItem = nullptr;
    XGameView* view = nullptr;
    // Items keep this member's address, so a ViewScene must not be copied or moved.
    int drawn = 0;
};

// Returns the mean time of one call; calls must be above zero.
template <typename F>
double SecondsPerCall(F&& f, int calls)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_GameViewFrame(benchmark::State& state)
{
    ViewScene scene;
    for (auto _ : state) scene.ViewFrame();
    double ours = 0, reference = 0;
    // These rounds lie outside the timed loop and feed only the counters. Alternating blocks of
    // 200 calls spreads slow drift in machine speed over both sums. A ratio of 1.05 gives an added
    // share of 0.05.
    for (int round = 0; round < 5; ++round) {
        ours += SecondsPerCall([&] { scene.ViewFrame(); }, 200);
        reference += SecondsPerCall([&] { scene.SceneOnly(); }, 200);
    }
    state.counters["ratio"] = ours / reference;
    state.counters["added"] = ours / reference - 1.0;
}
BENCHMARK(BM_GameViewFrame);

void BM_GameViewSceneOnly(benchmark::State& state)
{
    ViewScene scene;
    for (auto _ : state) scene.SceneOnly();
}
BENCHMARK(BM_GameViewSceneOnly);

void BM_GameViewOwnWork(benchmark::State& state)
{
    ViewScene scene;
    // Nothing is drawn here, so this gives the absolute cost behind the "added" share.
    for (auto _ : state) scene.ViewWork();
}
BENCHMARK(BM_GameViewOwnWork);

}  // namespace
