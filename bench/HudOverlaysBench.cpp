// Marker and highlight overlays: one frame of both overlays (collecting, ageing and the
// screen placement) with 1,000 items in the weapon's list and in the highlight list, all
// within reach, beside the same walks with std::unordered_set membership for "is the
// item still in the world" and "has it an entry" (µs a frame; goal: within 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Code/Game/hud/XHudHighlightOverlay.h"
#include "Code/Game/hud/XHudMarkerOverlay.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"

namespace {

// Measures a frame of the two HUD overlays against a hand-written loop doing similar work with
// hash sets. World fills the global item environment with a player at the origin and a grid of
// items, and its destructor empties it again, so each benchmark starts from its own scene. Nothing
// moves during the loops: after entries are collected, later passes mostly measure membership
// tests, ageing and placement.
constexpr int kItems = 1000;

struct World {
    World()
    {
        g_FrameRate.frameFactor = 1.0f;
        player = static_cast<XItem*>(XItem::Create());
        player->m_Position = {0, 0, 0, 1};
        g_GameItemEnv.AddItemLast(player, 0);
        g_PlayerItem = player;
        handler.m_CurrentWeaponId = 0x48000003;  // list 10
        g_PlayerHandler = &handler;
        for (int i = 0; i < kItems; ++i) {
            auto* item = static_cast<XItem*>(XItem::Create());
            // Rows of 30 centred near the player: x runs from -15 to 14 and z from -15 to 18. The
            // farthest item, i = 990, lies at (-15, 18), a squared distance of 549.
            item->m_Position = {float(i % 30) - 15.0f, 0, float(i / 30) - 15.0f, 1};
            g_GameItemEnv.AddItemLast(item, 0);
            // Bits 10 and 1 put the item on both lists that the reference loop walks.
            item->SetListMask((1u << 10) | (1u << 1));
            auto* physics = new XItemPhysics();
            item->SetPhysics(physics);
            physics->SetSphereShape(0.5f);
            items.push_back(item);
        }
    }
    ~World()
    {
        // The globals are reset in the destructor body, before the handler member they point to is
        // destroyed.
        g_GameItemEnv.ClearLevelItems();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
    XItem* player = nullptr;
    XItemHandler_Player handler;
    std::vector<XItem*> items;
};

void BM_OverlaysFrame(benchmark::State& state)
{
    // Declared before the overlays, so they are destroyed first, while the items are still in the
    // world.
    World world;
    XHudMarkerOverlay markers;
    XHudHighlightOverlay highlights;
    for (auto _ : state) {
        markers.Update();
        highlights.Update();
        benchmark::DoNotOptimize(markers.m_Markers.GetCount() + highlights.m_Highlights.GetCount());
    }
    state.counters["entries"] = double(markers.m_Markers.GetCount() + highlights.m_Highlights.GetCount());
}
BENCHMARK(BM_OverlaysFrame)->Unit(benchmark::kMicrosecond);

// The reference: the same list walks and distance rules, membership by hash sets.
void BM_OverlaysFrameHashSets(benchmark::State& state)
{
    World world;
    // Filled once before the timed loop and not updated, which holds only because no item leaves
    // the world meanwhile.
    std::unordered_set<const XItem*> alive;
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext)
        alive.insert(static_cast<XItem*>(KWItem::FromListNode(n)));
    std::vector<XHudMarker> markers;
    std::unordered_set<const XItem*> marked, highlighted;
    std::vector<XHudHighlight> highlights;
    const KWVector& p = g_PlayerItem->m_Position;
    for (auto _ : state) {
        for (KWListNode* n = g_GameItemEnv.GetGameList(10)->m_pFirst; n; n = n->m_pNext) {
            XItem* item = XItem::FromGameNode(n);
            // The set lookup comes first, so an item already marked costs no distance calculation.
            if (marked.count(item) || item->GetDistanceSquared(p) >= XHudMarkerOverlay::kReachSq) continue;
            XHudMarker m;
            m.item = item;
            markers.push_back(m);
            marked.insert(item);
        }
        for (XHudMarker& m : markers) {
            if (!alive.count(m.item)) continue;
            const float d2 = m.item->GetDistanceSquared(p);
            // Shrinks with squared distance: 2.0 at the player and 1.0 at half of kKeepSq; at 95%
            // the formula gives 0.1, which is raised to 0.2.
            m.scale = std::clamp((1.0f - d2 / XHudMarkerOverlay::kKeepSq) * 2.0f, 0.2f, 2.0f);
            m.alpha = std::min(m.alpha + 0.1f, 1.0f);
        }
        // Runs before new highlights are collected, so a new one takes its first step in the next
        // pass, whereas a marker is aged in the pass that adds it.
        for (XHudHighlight& h : highlights) {
            if (!alive.count(h.item)) continue;
            h.progress = std::min(h.progress + 0.06f, 1.0f);
            // The overlay's own placement function, so this cost is the same kind of work on both
            // sides.
            XHudHighlightOverlay::PlaceOnScreen(h);
        }
        for (KWListNode* n = g_GameItemEnv.GetGameList(1)->m_pFirst; n; n = n->m_pNext) {
            XItem* item = XItem::FromGameNode(n);
            if (highlighted.count(item) || item->GetDistanceSquared(p) >= XHudHighlightOverlay::kNearSq) continue;
            XHudHighlight h;
            h.item = item;
            highlights.push_back(h);
            highlighted.insert(item);
        }
        benchmark::DoNotOptimize(markers.size() + highlights.size());
    }
    state.counters["entries"] = double(markers.size() + highlights.size());
}
BENCHMARK(BM_OverlaysFrameHashSets)->Unit(benchmark::kMicrosecond);

}  // namespace
