// Item effects. (1) The effect-list update of 200 handlers' lists of four effects each (a
// lifetime, a scale blend, an item that follows its owner, a 13-segment arc), µs per
// frame, beside a plain loop doing the same arithmetic over arrays (lifetime step, blend
// step, position and rotation copy, the arc's Bézier ribbon); counter: the ratio.
// (2) One electricity beam (three bolted, jittering arcs of 13 segments each) beside a
// plain loop writing the same 3 x 13 Bézier quads without modifiers (goal: within 3x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XEffect_Item.h"
#include "Code/Game/player/XEffect_ScaleBlend.h"
#include "Code/Game/player/XEffect_Swoosh.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Kordwell/app/KWFrameRate.h"

namespace {

constexpr int kEffectBenchLists = 200;
constexpr int kBeamArcs = 3;
// Sizes the plain ribbons: 13 segments need 2 x 13 + 2 = 28 vertices.
constexpr int kBeamSegments = 13;

// The arc's ribbon as a plain loop: 13 Bézier points, two vertices each, no modifiers.
void PlainRibbon(const KWVector& s, const KWVector& e, XEffectDrawEntry::Vertex* out)
{
    // The control point is the midpoint, so the curve is a straight line, yet the full Bézier
    // arithmetic is still done. From 0 to 20 the first point, at t = 1/13, is (20 + 240) / 169 =
    // 20/13.
    const KWVector m = s + (e - s) * 0.5f;
    const KWVector side{0, 0.5f, 0, 0};
    KWVector previous = s;
    for (int i = 0; i < kBeamSegments; ++i) {
        // t runs from 1/13 to 1. The point at t = 0 is the start itself, already held in previous.
        const float t = float(i + 1) / float(kBeamSegments);
        const KWVector p = e * (t * t) + m * (2.0f * t * (1.0f - t)) + s * ((1.0f - t) * (1.0f - t));
        const KWVector a = previous - side * 0.5f, b = previous + side * 0.5f;
        const KWVector c = p - side * 0.5f, d = p + side * 0.5f;
        // Segment i writes vertices 2i to 2i + 3, so its last two are written again by the next
        // segment with the same values. The highest index is 2 x 12 + 3 = 27, and the caller has
        // to provide room for 28.
        out[2 * i] = {a.x, a.y, a.z, 1, float(i), 0, 0, 0x80808080u};
        out[2 * i + 1] = {b.x, b.y, b.z, 1, float(i), 1, 0, 0x80808080u};
        out[2 * i + 2] = {c.x, c.y, c.z, 1, float(i + 1), 0, 0, 0x80808080u};
        out[2 * i + 3] = {d.x, d.y, d.z, 1, float(i + 1), 1, 0, 0x80808080u};
        previous = p;
    }
}

// Builds 200 effect lists with four effects each and keeps them alive for the whole benchmark. The
// world owns the lists and both sets of items; the effects are released through their lists.
struct EffectBenchWorld {
    EffectBenchWorld()
    {
        SetFrameRate(60);
        g_CameraState.m_Position = {0, 10, 0, 1};
        for (int i = 0; i < kEffectBenchLists; ++i) {
            auto* owner = static_cast<XItem*>(XItem::Create());
            auto* follower = static_cast<XItem*>(XItem::Create());
            owner->m_Position = {float(i), 0, 0, 1};
            auto* list = new XEffectList();
            list->SetOwner(owner);
            auto* lifetime = new XEffect_Swoosh();
            // Reset comes before the list pointer and lifetime are set, so nothing it clears can
            // undo them. The follow effect below keeps the same order.
            lifetime->Reset();
            lifetime->m_pList = list;
            // Long enough that the effect does not run out during the measurement, which would
            // leave later iterations with less work.
            lifetime->SetLifetime(1.0e9f);
            list->m_Effects.Add(lifetime);
            // The same start and target as the plain loop's blend arrays.
            list->CreateScaleBlend({1, 1, 1, 1}, {2, 2, 2, 1}, 0);
            auto* follow = new XEffect_Item();
            follow->Reset();
            follow->m_pList = list;
            follow->m_pItem = follower;
            follow->SetLifetime(1.0e9f);
            list->m_Effects.Add(follow);
            XEffect_Arc* arc = list->CreateArcEffect(0x01000002, 0x06000001, 0);
            // The same end points as the plain ribbon for this index: 20 units along z at x = i.
            arc->m_Start = {float(i), 0, 0, 0};
            arc->m_End = {float(i), 0, 20, 0};
            arc->m_Width = 0.5f;
            owners.push_back(owner);
            followers.push_back(follower);
            lists.push_back(list);
        }
    }
    // Tears down in order of dependence: the lists first, as they point at the items, then the
    // items, then the shared draw list. The follow effect has to be in its list still, because the
    // result of FindEffect is used directly.
    ~EffectBenchWorld()
    {
        for (XEffectList* list : lists) {
            // The follower is the world's to delete, not the effect's: it is let go first.
            static_cast<XEffect_Item*>(list->FindEffect(XEffect_Item::kKind))->m_pItem = nullptr;
            delete list;
        }
        for (XItem* item : owners) delete item;
        for (XItem* item : followers) delete item;
        // The draw list is shared state, so it is emptied here and the next benchmark does not
        // start with these entries.
        XEffectDrawList::Reset();
    }
    std::vector<XItem*> owners, followers;
    std::vector<XEffectList*> lists;
};

// Times both sides by hand within each iteration, so that they run under the same conditions. The
// benchmark's own time covers the two together; the counters hold the separate figures.
void BM_EffectListUpdate(benchmark::State& state)
{
    EffectBenchWorld world;
    // The plain loop's arrays: lifetimes, blends, positions, rotations, ribbons.
    std::vector<float> lifetimes(kEffectBenchLists, 10.0f);
    std::vector<KWVector> current(kEffectBenchLists, KWVector{1, 1, 1, 1}), target(kEffectBenchLists, {2, 2, 2, 1});
    std::vector<KWVector> from(kEffectBenchLists), to(kEffectBenchLists), rotFrom(kEffectBenchLists),
        rotTo(kEffectBenchLists);
    // One block for all ribbons, 28 vertices apiece, so ribbon i starts at i x 28.
    std::vector<XEffectDrawEntry::Vertex> ribbons(size_t(kEffectBenchLists) * (2 * kBeamSegments + 2));
    double ours = 0.0, plain = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (XEffectList* list : world.lists) list->Update();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kEffectBenchLists; ++i) {
            // One sixtieth of a second scaled by the frame factor. Nothing tests the result, so a
            // lifetime that falls below zero changes no work.
            lifetimes[size_t(i)] -= g_FrameRate.frameFactor * 0.016666668f;
            // Moves a tenth of the remaining distance each frame: from 1 towards 2 it gives 1.1,
            // then 1.19.
            current[size_t(i)] = current[size_t(i)] + (target[size_t(i)] - current[size_t(i)]) * 0.1f;
            to[size_t(i)] = from[size_t(i)];
            rotTo[size_t(i)] = rotFrom[size_t(i)];
            PlainRibbon({float(i), 0, 0, 0}, {float(i), 0, 20, 0}, &ribbons[size_t(i) * (2 * kBeamSegments + 2)]);
        }
        // These barriers stand before the last clock reading, so the compiler has to finish the
        // plain loop's stores inside the timed span.
        benchmark::DoNotOptimize(ribbons.data());
        benchmark::DoNotOptimize(lifetimes.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
        plain += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["us_per_frame"] = ours / n;
    state.counters["plain_us"] = plain / n;
    // Taken from the two sums, so the iteration count cancels out. The test avoids dividing by
    // zero if the clock saw no time pass.
    state.counters["ratio"] = plain > 0.0 ? ours / plain : 0.0;
}
BENCHMARK(BM_EffectListUpdate);

// Updates one list of three modified arcs and compares it with three plain ribbons. Both are timed
// by hand as in the list benchmark, but in nanoseconds, since a single beam is far less work than
// 200 lists.
void BM_ElectricityBeam(benchmark::State& state)
{
    SetFrameRate(60);
    g_CameraState.m_Position = {0, 10, 0, 1};
    XEffectList list;
    for (int i = 0; i < kBeamArcs; ++i) {
        XEffect_Arc* arc = list.CreateArcEffect(0x01000002, 0x06000001, 1);
        arc->m_Colour = 0x3CFF3232u;
        arc->m_Width = 0.5f;
        arc->m_SegmentLength = 1.5f;
        // Jitter and the bolt below are the extra work the plain ribbon leaves out, so the ratio
        // includes their cost.
        arc->m_Jitter = 1;
        arc->AddBolt(40.0f, 0);
        arc->m_Start = {0, 0, 0, 0};
        arc->m_End = {0, 0, 20, 0};  // 20 units at 1.5: 13 segments
        arc->m_Heading = 0.0f;
    }
    std::vector<XEffectDrawEntry::Vertex> plainOut(size_t(kBeamArcs) * (2 * kBeamSegments + 2));
    double ours = 0.0, plain = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        list.Update();
        auto t1 = std::chrono::steady_clock::now();
        // The three ribbons have equal end points but go to separate slices, so 3 x 28 = 84
        // vertices are written.
        for (int a = 0; a < kBeamArcs; ++a)
            PlainRibbon({0, 0, 0, 0}, {0, 0, 20, 0}, &plainOut[size_t(a) * (2 * kBeamSegments + 2)]);
        benchmark::DoNotOptimize(plainOut.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plain += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ns_per_beam"] = ours / n;
    state.counters["plain_ns"] = plain / n;
    state.counters["ratio"] = plain > 0.0 ? ours / plain : 0.0;
    // The arcs are removed before the shared draw list is emptied, the same order as in the
    // world's destructor.
    list.RemoveAll();
    XEffectDrawList::Reset();
}
BENCHMARK(BM_ElectricityBeam);

}  // namespace
