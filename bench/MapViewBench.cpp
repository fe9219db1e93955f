// Map views.
// 1. The portal pass of one view (BeginView) over a hub of 50 and 200 zones, every one
//    seen from the camera's zone, beside a plain loop of the same corner transforms
//    (four corners of every portal through the clip and screen matrices).
// 2. GetZoneIndexAt down a balanced lookup tree of 256 zones beside the same plane
//    tests in a flat loop.
// 3. RenderMainList over 2,000 items of mixed cull modes (0, 1, 2) beside the same
//    items all of cull mode 0.
// The ratios are the counters "ratio" (ours over the reference).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/MapViewRig.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

// Times a view's portal pass, zone lookup and item list on small worlds built in memory. A
// benchmark's main loop gives the absolute time; three of them then have SecondsPerCall average a
// fixed number of calls of the engine's code and of a reference, and report the quotient as the
// ratio. HubWorld and ItemWorld each hold a display, camera, environment, view and map file.
// BeginView runs before the corner loop or the item list is timed, in the benchmark for the first
// and in ItemWorld's constructor for the second.
template <typename F>
double SecondsPerCall(F&& f, int calls)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Zone 0 holds the camera; its groups lead to zones 1..n-1 through small quads laid out
// in a grid across the view at x = 10.
MapSpec Hub(int zones)
{
    MapSpec s = MapSpec::Row(1);
    s.zones.resize(size_t(zones));
    const int columns = 16;
    for (int z = 1; z < zones; ++z) {
        MapSpec::Portal p;
        p.a = 0;
        p.b = int16_t(z);
        // Quads are 0.5 wide on a 0.6 pitch, 16 to a row, so they do not overlap. Zone 18 takes
        // cell 17: row 1, column 1, with its lower corner at y = 0.6, z = -4.2.
        const float y0 = float((z - 1) / columns) * 0.6f, z0 = -4.8f + float((z - 1) % columns) * 0.6f;
        const float c[4][3] = {{10, y0, z0}, {10, y0 + 0.5f, z0}, {10, y0 + 0.5f, z0 + 0.5f}, {10, y0, z0 + 0.5f}};
        std::memcpy(p.corners, c, sizeof c);
        s.portals.push_back(p);
        s.zones[0].entries.push_back({0, int16_t(z), int16_t(z - 1), 0, 0});
    }
    s.zones[0].bounds[3] = 10;
    return s;
}

struct HubWorld {
    explicit HubWorld(int zones)
    {
        env = std::make_unique<TestSupport::TestItemEnv>();
        view = env->CreateView(0);
        file = std::make_unique<MapFileFixture>(std::vector<MapSpec>{Hub(zones)});
        map = env->AddMap(file->File(), MapFileFixture::Code(0), nullptr);
        camera.Look({5, 5, 0, 1}, {500, 5, 0, 1});
    }
    // View and map are given back while env and file both still exist; after this body the members
    // go in reverse order, file before env and display last.
    ~HubWorld()
    {
        env->RemoveView(view);
        env->ReleaseMaps();
    }
    TestSupport::ScopedDisplay display;
    TestSupport::LookCamera camera;
    std::unique_ptr<TestSupport::TestItemEnv> env;
    std::unique_ptr<MapFileFixture> file;
    KWItemEnvView* view = nullptr;
    KWItemAnimator_Map* map = nullptr;
};

// Uses the matrices found in g_Transforms, so a BeginView for the wanted camera has to come first.
// The sum written to sink makes the results needed, or the compiler could drop the transforms.
// With 200 zones there are 199 portals, hence 796 corners and 1,592 transforms.
void CornerLoop(const KWGeoMap* g, float* sink)
{
    float acc = 0;
    for (uint32_t p = 0; p < g->m_PortalCount; ++p) {
        const KWGeoMapPortal* portal = g->GetPortal(p);
        for (const auto& c : portal->m_Corners) {
            const KWVector v{c[0], c[1], c[2], 1};
            KWVector a, b;
            Vec4Transform(&a, &v, &g_Transforms.WorldViewCull);
            Vec4Transform(&b, &v, &g_Transforms.WorldViewScreen);
            acc += a.z + b.x / b.w;
        }
    }
    *sink = acc;
}

void BM_PortalPass(benchmark::State& state)
{
    HubWorld w(int(state.range(0)));
    const KWMatrix camera = w.camera.WorldMatrix();
    for (auto _ : state) {
        w.env->BeginView(w.view, &w.camera, camera);
        benchmark::DoNotOptimize(w.view->m_PortalZones.GetCount());
    }
    float sink = 0;
    const double ours = SecondsPerCall([&] { w.env->BeginView(w.view, &w.camera, camera); }, 2000);
    const double reference = SecondsPerCall([&] { CornerLoop(w.file->Map(0), &sink); }, 2000);
    benchmark::DoNotOptimize(sink);
    state.counters["zones seen"] = double(w.view->m_PortalZones.GetCount());
    state.counters["ratio"] = ours / reference;
}
BENCHMARK(BM_PortalPass)->Arg(50)->Arg(200);

void BM_PortalPassReferenceCorners(benchmark::State& state)
{
    HubWorld w(int(state.range(0)));
    w.env->BeginView(w.view, &w.camera, w.camera.WorldMatrix());
    float sink = 0;
    for (auto _ : state) {
        CornerLoop(w.file->Map(0), &sink);
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_PortalPassReferenceCorners)->Arg(50)->Arg(200);

// A balanced tree over x: 256 zones of width 1.
MapSpec Balanced()
{
    MapSpec s;
    // Splits zones lo to hi - 1 at the middle and returns how the parent refers to the result: a
    // node's index, or the negated zone number for a single zone, so zone 5 gives -5. Zone 0 gives
    // 0, which cannot be taken for the root because no node has the root as a child.
    std::function<int16_t(int, int)> build = [&](int lo, int hi) -> int16_t {
        if (hi - lo == 1) return int16_t(-lo);
        const int mid = (lo + hi) / 2;
        const size_t at = s.tree.size();
        // The node is added before its children, so the root gets index 0. Its plane gives x -
        // mid, which is 0 or more on the front side: the root splits at 128, with zones 128 to 255
        // in front.
        s.tree.push_back({{1, 0, 0, -float(mid)}, 0, 0});
        const int16_t front = build(mid, hi), back = build(lo, mid);
        // Reached by index, since the recursive calls grow the vector and could invalidate a
        // reference taken earlier.
        s.tree[at].front = front;
        s.tree[at].back = back;
        return int16_t(at);
    };
    build(0, 256);  // the root is node 0
    s.zones.resize(256);
    return s;
}

void BM_ZoneLookup(benchmark::State& state)
{
    MapFileFixture f({Balanced()});
    const KWGeoMap* g = f.Linked() ? f.Map(0) : nullptr;
    if (!g) {
        state.SkipWithError("the map did not link");
        return;
    }
    std::vector<KWVector> points;
    // 37 is odd, so the steps visit each of the 256 zones, four times over 1,024 points, and jump
    // about instead of walking to a neighbour. The half puts a point mid-zone: i = 7 gives 259 %
    // 256 = 3, so x = 3.5 in zone 3.
    for (int i = 0; i < 1024; ++i) points.push_back({float((i * 37) % 256) + 0.5f, 0, 0, 1});
    // The reference: the same number of plane tests per point (the tree's depth) over
    // the nodes in a flat array.
    const KWGeoMapTreeNode* nodes = g->Tree();
    const int depth = 9;
    auto flat = [&](int& acc) {
        for (const KWVector& p : points) {
            int k = 0;
            for (int d = 0; d < depth; ++d) {
                const float* q = nodes[(k + d) % 256].m_Plane;
                k += q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] >= 0 ? 1 : 2;
            }
            acc += k;
        }
    };
    auto ours = [&](int& acc) {
        for (const KWVector& p : points) acc += g->GetZoneIndexAt(p);
    };
    int acc = 0;
    for (auto _ : state) {
        ours(acc);
        benchmark::DoNotOptimize(acc);
    }
    const double a = SecondsPerCall([&] { ours(acc); }, 2000);
    const double b = SecondsPerCall([&] { flat(acc); }, 2000);
    benchmark::DoNotOptimize(acc);
    state.counters["ratio"] = a / b;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_ZoneLookup);

struct CountingItem : KWItem {
    int* count = nullptr;
    // Counts instead of drawing, so the cost of real rendering stays out of the time measured.
    int RenderItem(const KWMatrix*, const KWRenderState*) override { return ++*count; }
    bool GetBounds(KWBox* out, uint32_t) override
    {
        const KWVector p = m_WorldMatrix.GetRow(3);
        *out = {{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f, 0}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f, 0}};
        return true;
    }
};

struct ItemWorld {
    explicit ItemWorld(bool mixed)
    {
        env = std::make_unique<TestSupport::TestItemEnv>();
        view = env->CreateView(0);
        file = std::make_unique<MapFileFixture>(std::vector<MapSpec>{MapSpec::Row(20)});
        map = env->AddMap(file->File(), MapFileFixture::Code(0), nullptr);
        for (int i = 0; i < 2000; ++i) {
            auto* item = new CountingItem;
            // The counter is a member of this ItemWorld, so the items must not outlive it and the
            // world must stay at its address.
            item->count = &drawn;
            const float x = 1 + float(i % 190), z = float(i % 9) - 4;
            item->m_WorldMatrix.SetRow(3, {x, 5, z, 1});
            // In the mixed world the modes are shared almost evenly: 667 items each of 0 and 1,
            // and 666 of 2.
            item->CullMode() = mixed ? uint8_t(i % 3) : 0;
            env->AddItem(item, 0, uint8_t(i % 200));
            items.push_back(item);
        }
        camera.Look({5, 5, 0, 1}, {500, 5, 0, 1});
        env->BeginView(view, &camera, camera.WorldMatrix());
    }
    ~ItemWorld()
    {
        // An item leaves the environment before it is deleted, and the view and map follow once
        // the items are gone.
        for (CountingItem* i : items) {
            env->RemoveItem(i);
            delete i;
        }
        env->RemoveView(view);
        env->ReleaseMaps();
    }
    TestSupport::ScopedDisplay display;
    TestSupport::LookCamera camera;
    std::unique_ptr<TestSupport::TestItemEnv> env;
    std::unique_ptr<MapFileFixture> file;
    KWItemEnvView* view = nullptr;
    KWItemAnimator_Map* map = nullptr;
    std::vector<CountingItem*> items;
    int drawn = 0;
};

void BM_RenderMainList(benchmark::State& state)
{
    // Both worlds hold the same items in the same places and differ in cull mode alone, so the
    // ratio shows what the mixed modes cost or save.
    ItemWorld mixed(true), plain(false);
    for (auto _ : state) {
        mixed.env->RenderMainList();
        benchmark::DoNotOptimize(mixed.drawn);
    }
    const double a = SecondsPerCall([&] { mixed.env->RenderMainList(); }, 300);
    const double b = SecondsPerCall([&] { plain.env->RenderMainList(); }, 300);
    state.counters["ratio"] = a / b;
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_RenderMainList);

void BM_RenderMainListCullModeZero(benchmark::State& state)
{
    ItemWorld plain(false);
    for (auto _ : state) {
        plain.env->RenderMainList();
        // The count keeps growing from pass to pass; it is there to be observed, not reported.
        benchmark::DoNotOptimize(plain.drawn);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_RenderMainListCullModeZero);

}  // namespace
