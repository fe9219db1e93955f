/*
 * Keeps a list of markers for nearby items and triggers and draws them as sprites that grow as the
 * player comes closer. Update gathers the world's items once, adds markers for new targets and
 * then ages the list, so a new marker gets its first alpha and scale in the same call.
 * ProjectMarkers later turns target positions into screen points, and DrawExtra draws the markers
 * flagged as on screen. A marker holds an item or a trigger; with both null it has lost its target
 * and fades out. AgeMarkers nulls pointers that are no longer live, and the later steps read what
 * it leaves.
 */
#include "Code/Game/hud/XHudMarkerOverlay.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"

#include <algorithm>
#include <cmath>

namespace {

// An item without an owner trigger gives -1, which fails the type 79 test of list 16 but passes
// the exclusions of the other weapon lists, so such an item can still get a marker there.
int32_t TriggerTypeOf(const XItem* item)
{
    const auto* trigger = static_cast<const KWTrigger*>(item->m_pOwnerTrigger);
    return trigger ? trigger->GetTypeId() : -1;
}

bool InList(const XItem* item, int32_t list) { return list >= 0 && (item->m_GameListMask & (1u << list)) != 0; }

bool HasUpgrade(XItemHandler_Player* player, HashCode id) { return player->m_Upgrades.GetCount(id) > 0; }

// A trigger in its removed state is no target any more.
bool IsTriggerRemoved(const KWTrigger* trigger) { return (trigger->m_State & KWTrigger::STATE_ITEM_REMOVED) != 0; }

// Squared, so it compares directly with kReachSq (75 units) and kKeepSq (80 units) without a root.
float DistanceSq(const KWVector& a, const KWVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

XHudMarkerOverlay::XHudMarkerOverlay(XHudScriptWnd** owner) : XHudScriptWnd(owner) {}

XHudMarkerOverlay::~XHudMarkerOverlay() { m_Markers.ClearGrowableArray(true); }

// A null target matches nothing; otherwise it would find a marker whose item or trigger pointer is
// null.
int32_t XHudMarkerOverlay::FindMarker(const void* target) const
{
    for (int32_t i = 0; i < m_Markers.GetCount(); ++i)
        if (target && (m_Markers[i].item == target || m_Markers[i].trigger == target)) return i;
    return -1;
}

// False means the target is gone. AddMarker then drops the marker, AgeMarkers fades it and
// ProjectMarkers leaves its last screen point alone.
bool XHudMarkerOverlay::GetTargetPosition(const XHudMarker& marker, KWVector& out) const
{
    if (marker.item) {
        out = marker.item->m_Position;
        return true;
    }
    if (marker.trigger) {
        out = marker.trigger->m_Position;
        return true;
    }
    return false;
}

void XHudMarkerOverlay::CollectMarked()
{
    m_Marked.Clear();
    for (int32_t i = 0; i < m_Markers.GetCount(); ++i) {
        if (m_Markers[i].item) m_Marked.Add(m_Markers[i].item);
        if (m_Markers[i].trigger) m_Marked.Add(m_Markers[i].trigger);
    }
    m_Marked.Seal();
}

void XHudMarkerOverlay::Update()
{
    // No item leaves the world between the two steps.
    m_LiveItems.CollectWorldItems();
    // Lets both steps reuse the set; it is cleared afterwards so that a step called on its own
    // collects the items again.
    m_LiveItemsFresh = true;
    CollectTargets();
    AgeMarkers();
    m_LiveItemsFresh = false;
}

bool XHudMarkerOverlay::CanClose()
{
    if (m_Markers.GetCount() == 0) return true;
    m_Alpha -= 0.1f;
    if (m_Alpha < 0.0f) {
        m_Alpha = 0.0f;
        return true;
    }
    return false;
}

void XHudMarkerOverlay::CollectTargets()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player || !g_PlayerItem) return;
    int32_t list = -1, kind = 0;
    // Any other weapon leaves the list at -1: the weapon pass is skipped, but the detector passes
    // still run.
    switch (player->m_CurrentWeaponId) {
    case 0x48000000:
    case 0x48000002: list = 16, kind = 2; break;
    case 0x48000003: list = 10, kind = 0; break;
    case 0x48000004: list = 15, kind = 1; break;
    default: break;
    }
    // Markers of items in neither the weapon's list nor list 4 lose their item (and fade).
    if (!m_LiveItemsFresh) m_LiveItems.CollectWorldItems();
    for (int32_t i = 0; i < m_Markers.GetCount(); ++i) {
        // The live test comes first because InList reads the item; a pointer that left the world
        // is not touched here and is cleared in AgeMarkers.
        XHudMarker& marker = m_Markers[i];
        if (marker.item && m_LiveItems.Contains(marker.item) && !InList(marker.item, list) && !InList(marker.item, 4))
            marker.item = nullptr;
    }
    CollectMarked();
    if (list >= 0) {
        const KWList* head = g_GameItemEnv.GetGameList(list);
        for (KWListNode* node = head ? head->m_pFirst : nullptr; node; node = node->m_pNext) {
            XItem* item = XItem::FromGameNode(node);
            if (!item || m_Marked.Contains(item)) continue;
            const int32_t type = TriggerTypeOf(item);
            if (list == 16 ? type != 79 : ((type >= 5 && type <= 21) || type == 44 || type == 46)) continue;
            AddMarker(item, kind, KWVector{0, 1, 0, 0}, nullptr);
        }
    }
    const bool pickups = HasUpgrade(player, kPickupDetector), others = HasUpgrade(player, kItemDetector);
    if (pickups || others) {
        // The weapon pass may have added items that are also in the main list; without a new
        // snapshot they could get a second marker.
        CollectMarked();
        KWList& all = g_GameItemEnv.GetMainList();
        for (KWListNode* node = all.m_pFirst; node; node = node->m_pNext) {
            XItem* item = static_cast<XItem*>(KWItem::FromListNode(node));
            if (!item || m_Marked.Contains(item)) continue;
            const int32_t type = TriggerTypeOf(item);
            if (pickups && type == 45)
                AddMarker(item, 3, KWVector{0, 0.4f, 0, 0}, nullptr);
            else if (others && ((type >= 41 && type <= 43) || (type >= 49 && type <= 55)))
                AddMarker(item, 4, KWVector{0, 0.5f, 0, 0}, nullptr);
        }
    }
    if (!pickups && !others) return;
    // Map highlights: icon 2 through the pickup detector, every other icon through the
    // item detector.
    CollectMarked();
    for (KWTrigger* t = g_TriggerManager.FindTriggerOfType(XTrigger_MapHighlight::kTypeId, nullptr); t;
         t = g_TriggerManager.FindTriggerOfType(XTrigger_MapHighlight::kTypeId, t)) {
        if (IsTriggerRemoved(t) || m_Marked.Contains(t)) continue;
        if (!IsKindOf(t, &XTrigger_MapHighlight::s_Class)) continue;
        if (static_cast<XTrigger_MapHighlight*>(t)->GetMapIcon() == 2) {
            if (pickups) AddMarker(nullptr, 3, KWVector{0, 0.4f, 0, 0}, t);
        } else if (others) {
            AddMarker(nullptr, 5, KWVector{0, 1, 0, 0}, t);
        }
    }
}

// The distance is taken from the target itself, without the offset. An item takes precedence over
// a trigger, so a marker never holds both.
void XHudMarkerOverlay::AddMarker(XItem* item, int32_t kind, const KWVector& offset, KWTrigger* trigger)
{
    if (!g_PlayerItem) return;
    XHudMarker marker;
    marker.kind = kind;
    marker.item = item;
    marker.trigger = item ? nullptr : trigger;
    marker.offset = offset;
    KWVector position;
    if (!GetTargetPosition(marker, position)) return;
    // Markers start within 75 units but last until 80, so a target near the edge does not flicker
    // in and out.
    if (DistanceSq(position, g_PlayerItem->m_Position) >= kReachSq) return;
    m_Markers.Add(marker);
}

void XHudMarkerOverlay::AgeMarkers()
{
    if (!g_PlayerItem) return;
    const KWVector& player = g_PlayerItem->m_Position;
    if (!m_LiveItemsFresh) m_LiveItems.CollectWorldItems();
    // Backwards, because RemoveRange moves the later entries down; a forward loop would skip the
    // entry after a removed one.
    for (int32_t i = m_Markers.GetCount() - 1; i >= 0; --i) {
        XHudMarker& marker = m_Markers[i];
        // An item being removed and a removed trigger lose their markers, which then fade
        // out; a deleted item or a trigger that left the manager is never read again.
        if (marker.item && !m_LiveItems.ContainsStaying(marker.item)) marker.item = nullptr;
        if (marker.trigger &&
            (g_TriggerManager.IndexOfTrigger(marker.trigger) < 0 || IsTriggerRemoved(marker.trigger)))
            marker.trigger = nullptr;
        KWVector position;
        if (!GetTargetPosition(marker, position)) {
            marker.alpha -= 0.1f;
            if (marker.alpha < 0.0f) m_Markers.RemoveRange(i, 1);
            continue;
        }
        const float d2 = DistanceSq(player, position);
        if (d2 > kKeepSq) {
            m_Markers.RemoveRange(i, 1);
            continue;
        }
        // At 40 units: 1600 / 6400 = 0.25, so the scale is 1.5. At 76 units the formula gives
        // 0.195, raised to 0.2.
        marker.scale = std::clamp((1.0f - d2 / kKeepSq) * 2.0f, 0.2f, 2.0f);
        marker.alpha = std::min(marker.alpha + 0.1f, 1.0f);
    }
}

void XHudMarkerOverlay::ProjectMarkers()
{
    for (int32_t i = 0; i < m_Markers.GetCount(); ++i) {
        XHudMarker& marker = m_Markers[i];
        KWVector point;
        // A marker without a target keeps its old point and flag, so it fades out where it was
        // last seen.
        if (!GetTargetPosition(marker, point)) continue;
        point = point + marker.offset;
        marker.onScreen = 0;
        if (g_Display && IsPointBoxVisible(point, 1.0f)) {
            g_Display->WorldToScreen(point, &marker.screenX, &marker.screenY);
            marker.onScreen = 1;
        }
    }
}

void XHudMarkerOverlay::DrawExtra(KWViewWnd* view)
{
    if (!m_pHudFile) m_pHudFile = GetOrLoadGeoFile(HashCode(XHud::kHudFile), "XHudMarkerOverlay::DrawExtra");
    if (!view || !m_pHudFile || !m_pHudFile->GetImage()) return;
    const float effective = GetEffectiveAlpha();
    const int32_t width = g_Display ? g_Display->m_Mode.screenWidth : 0;
    const int32_t height = g_Display ? g_Display->m_Mode.screenHeight : 0;
    for (int32_t i = 0; i < m_Markers.GetCount(); ++i) {
        const XHudMarker& marker = m_Markers[i];
        if (!marker.onScreen) continue;
        const int32_t size = int32_t(marker.scale * 64.0f);
        const int32_t left = int32_t(marker.screenX), bottom = int32_t(marker.screenY);
        const int32_t top = bottom - size;
        // The projected point is the lower left corner of the sprite, which stands above it; the
        // sprite is skipped only when wholly outside the screen.
        if (left + size < 0 || bottom < 0 || left > width || top > height) continue;
        view->AddDrawValue(2);
        view->DrawTextureByHash(m_pHudFile, HashCode(kTextures[std::clamp(marker.kind, 0, 5)]), false, false);
        KWSpriteRect sprite{};
        // Full alphas give 0.8 * 128 = 102, so the colour is 0x66808080.
        const float a = std::clamp(effective * marker.alpha * 0.8f, 0.0f, 1.0f);
        sprite.colour = (uint32_t(a * 128.0f) << 24) | 0x808080u;
        sprite.x = int16_t(left);
        sprite.y = int16_t(top);
        sprite.w = sprite.h = uint16_t(size);
        sprite.u1 = sprite.v1 = 1.0f;
        view->AddDrawSprite(sprite);
    }
}
