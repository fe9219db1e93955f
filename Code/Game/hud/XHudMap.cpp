/*
 * Draws the level map as a 3D item seen from above, with icons for triggers and a marker for the
 * player. Init creates the map item, collects the icons and places the camera. Nothing is drawn
 * before SetRect has activated the window. After that OnUpdate scrolls the camera, and OnDraw
 * refreshes the icons if m_IconsDirty is set, then draws the map item followed by the icons. The
 * icons hold raw trigger pointers, so RefreshIcons looks them up in the trigger manager first.
 */
#include "Code/Game/hud/XHudMap.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWPolyBatch.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

// Set by the constructor and cleared by the destructor of the map it points to. XHudInventory
// reaches the map through it and has to expect null.
XHudMap* g_HudMap = nullptr;

namespace {

// Trigger types of the icon lists.
constexpr int32_t kNpcType = 11, kMapHighlightType = 75;

// The icon kind of a trigger type (0: no icon).
int32_t IconKindOfType(int32_t type)
{
    if (type == kNpcType) return 5;
    if (type == 41) return 3;
    // Type 52, for example, gives kind 4, which ListOfKind puts in kList4; type 42 gives 0 and
    // gets no icon.
    if (type == 43 || (type >= 49 && type <= 55)) return 4;
    if (type == 45) return 2;
    return 0;
}

// The icon kind of a trigger (0: no icon): by its type; a map highlight by its own icon
// (6, which no list takes, drops it), none while it is disabled (hidden).
int32_t IconKindOf(const KWTrigger* trigger)
{
    const int32_t type = trigger->GetTypeId();
    if (type != kMapHighlightType) return IconKindOfType(type);
    // The class is tested as well as the type number, because the cast below relies on it.
    if (!trigger->IsEnabled() || !IsKindOf(trigger, &XTrigger_MapHighlight::s_Class)) return 0;
    return static_cast<const XTrigger_MapHighlight*>(trigger)->GetMapIcon();
}

}  // namespace

XHudMap::XHudMap()
{
    for (GrowableArray<XHudMapIcon>& list : m_Lists) list.InitGrowableArray(0, 16);
    m_PlayerMarker.kind = 0;
    m_PlayerMarker.hidden = 1;
    g_HudMap = this;
}

XHudMap::~XHudMap()
{
    delete m_pMapItem;
    m_pMapItem = nullptr;
    // A newer map may have taken the pointer over, so it is cleared only while it still names this
    // one.
    if (g_HudMap == this) g_HudMap = nullptr;
    for (GrowableArray<XHudMapIcon>& list : m_Lists) list.ClearGrowableArray(true);
}

int XHudMap::ListOfKind(int32_t kind)
{
    switch (kind) {
    case 1: return kList1;
    case 2: return kList2;
    case 3: return kList3;
    case 4: return kList4;
    case 5: return kListNpc;
    default: return -1;
    }
}

bool XHudMap::Init(int32_t mapEntity)
{
    // The map item is the step that can fail, so it comes first: without it no icons are collected
    // and the caller deletes the map.
    if (!CreateMapItem(mapEntity)) return false;
    BuildIconLists();
    SetUpCamera();
    m_Flags |= kClearDepth;
    m_ClearColour = 0;
    return true;
}

bool XHudMap::CreateMapItem(int32_t entity)
{
    // A second call keeps the existing item, whatever entity it is given.
    if (m_pMapItem) return true;
    KWItem* item = nullptr;
    try {
        item = new KWItem();
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pMapFile = GetOrLoadGeoFile(kMapFile, "XHudMap");
    KWItemAnimator* animator =
        m_pMapFile && m_pMapFile->GetImage() ? CreateItemAnimator(m_pMapFile, HashCode(entity)) : nullptr;
    // A missing file, image or animator ends here. The item has no other owner yet, so it is
    // deleted before the return.
    if (!animator) {
        delete item;
        return false;
    }
    item->m_GeoRef.Set(m_pMapFile, HashCode(entity));
    item->SetPosition({0, 0, 0, 0});
    item->AddAnimator(animator);
    item->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    m_pMapItem = item;
    return true;
}

void XHudMap::BuildIconLists()
{
    m_PlayerMarker.hidden = 1;
    for (GrowableArray<XHudMapIcon>& list : m_Lists) list.ClearGrowableArray(false);
    const XTriggerManager& triggers = g_TriggerManager;
    for (int32_t i = 0; i < triggers.GetTriggerCount(); ++i) {
        KWTrigger* trigger = triggers.GetTrigger(i);
        if (!trigger) continue;
        const int32_t kind = IconKindOf(trigger);
        const int list = ListOfKind(kind);
        if (list < 0) continue;
        XHudMapIcon icon;
        icon.kind = kind;
        icon.source = trigger;
        // A first value: RefreshIcons replaces it with the position of the trigger's item when
        // there is a valid one.
        icon.position = trigger->m_Position;
        m_Lists[list].Add(icon);
    }
}

void XHudMap::LogCamera(const char* format, const KWVector& v)
{
    // The flag is tested first so that no text is formatted while this camera logging is off.
    if (!(m_Camera.m_TraceFlags & kCameraLogBit)) return;
    char line[160];
    std::snprintf(line, sizeof line, format, double(v.x), double(v.y), double(v.z), double(v.w));
    m_Camera.LogCommand(kCameraLogBit, line);
}

void XHudMap::SetUpCamera()
{
    const KWVector player = g_PlayerItem ? g_PlayerItem->m_Position : KWVector{0, 0, 0, 0};
    m_Camera.SetClipSize(kClipSize, kClipSize, 0);
    if (m_Camera.m_TraceFlags & kCameraLogBit) {
        char line[64];
        std::snprintf(line, sizeof line, "SetClipSize(%d,%d)", kClipSize, kClipSize);
        m_Camera.LogCommand(kCameraLogBit, line);
    }
    // Position and target share x and z, so the camera looks straight down: a player at x 10, z -5
    // gives the target (10, 0, -5).
    m_Camera.m_Position = {player.x, kCameraHeight, player.z, 0.0f};
    LogCamera("SetPosition(%f,%f,%f,%f)", m_Camera.m_Position);
    m_Camera.m_Target = {player.x, 0.0f, player.z, 0.0f};
    LogCamera("SetTarget(%f,%f,%f,%f)", m_Camera.m_Target);
    m_Camera.SetVFOVFromIntRect(m_Rect, kFieldOfView);
}

void XHudMap::SetRect(const int32_t rect[4])
{
    KWWnd::SetRect(rect);
    // The first rectangle starts the drawing and requests an icon refresh; later ones leave both
    // flags alone.
    if (!m_Active) {
        m_Active = 1;
        m_IconsDirty = 1;
    }
}

KWTrigger* XHudMap::LiveSource(const XHudMapIcon& icon)
{
    // The stored pointer is looked up before RefreshIcons reads through it, since the trigger may
    // have left the manager after BuildIconLists.
    return icon.source && g_TriggerManager.IndexOfTrigger(icon.source) >= 0 ? icon.source : nullptr;
}

void XHudMap::RefreshIcons()
{
    if (g_PlayerItem) {
        m_PlayerMarker.position = g_PlayerItem->m_Position;
        m_PlayerMarker.heading = g_PlayerItem->m_Rotation.y;
        m_PlayerMarker.hidden = 0;
    } else {
        m_PlayerMarker.hidden = 1;
    }
    for (int l = 0; l < kListCount; ++l) {
        GrowableArray<XHudMapIcon>& list = m_Lists[l];
        // Runs backwards because RemoveRange below moves the later entries down, while those still
        // to be visited keep their index.
        for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
            XHudMapIcon& icon = list[i];
            KWTrigger* source = LiveSource(icon);
            // A trigger that left the manager, or one whose item was removed, hides its icon.
            XItem* item = source ? source->m_pItem : nullptr;
            if (item && !g_GameItemEnv.ValidateItem(item)) item = nullptr;
            if (!source || (source->m_State & KWTrigger::STATE_ITEM_REMOVED) ||
                (item && (item->m_Flags & KWPlacementItem::FLAG_REMOVE))) {
                // A trigger that left the manager is stored as null, so its icon stays hidden in
                // later refreshes too. One whose item is being removed keeps its pointer and is
                // tested again next time.
                icon.source = source;
                icon.hidden = 1;
                continue;
            }
            if (l == kListNpc) {
                // An NPC is marked only while it has something for the player.
                icon.hidden = IsKindOf(source, &XTrigger_NPC::s_Class) &&
                              !static_cast<XTrigger_NPC*>(source)->HasOpenRequest();
                icon.position = item ? item->m_Position : source->m_Position;
                continue;
            }
            // A collected pickup leaves the list instead of being hidden. After the removal the
            // reference icon no longer names this entry, so the loop must go on at once.
            if (IsKindOf(source, &XTrigger_Pickup::s_Class) && static_cast<XTrigger_Pickup*>(source)->m_Collected) {
                list.RemoveRange(i, 1);
                continue;
            }
            icon.hidden = 0;
            icon.position = item ? item->m_Position : source->m_Position;
        }
    }
}

void XHudMap::Scroll()
{
    XGameApp* app = XGameApp::Get();
    XGameControls* input = app ? app->GetInputDevice() : nullptr;
    if (app && input && app->GetTopMode() == XGameApp::kModeInventory) {
        const float dx = input->AxisValue(kScrollLeft, kScrollRight);
        const float dz = input->AxisValue(kScrollUp, kScrollDown);
        if (std::fabs(dx) > 0.001f || std::fabs(dz) > 0.001f) {
            const float factor = g_FrameRate.frameFactor;
            // An axis value of 1 at frame factor 1 shifts the view by 0.5 per update, on z with
            // the opposite sign. The offsets are relative to the player and stay within
            // kScrollLimit on both axes.
            m_ScrollX = std::clamp(m_ScrollX + dx * factor * 0.5f, -kScrollLimit, kScrollLimit);
            m_ScrollZ = std::clamp(m_ScrollZ + dz * factor * -0.5f, -kScrollLimit, kScrollLimit);
            m_Moved = 1;
            m_IconsDirty = 1;
        }
    }
    // m_Moved stays set after the first scroll, so from then on the camera follows the player with
    // the offset added; before that it stays where SetUpCamera put it. Position and target move
    // together, which keeps the view straight down.
    if (g_PlayerItem && m_Moved) {
        const KWVector& p = g_PlayerItem->m_Position;
        m_Camera.m_Position = {p.x + m_ScrollX, m_Camera.m_Position.y, p.z + m_ScrollZ, m_Camera.m_Position.w};
        LogCamera("SetPosition(%f,%f,%f,%f)", m_Camera.m_Position);
        m_Camera.m_Target = {p.x + m_ScrollX, m_Camera.m_Target.y, p.z + m_ScrollZ, m_Camera.m_Target.w};
        LogCamera("SetTarget(%f,%f,%f,%f)", m_Camera.m_Target);
    }
}

bool XHudMap::OnUpdate()
{
    if (m_Active) Scroll();
    return true;
}

bool XHudMap::OnDraw()
{
    if (!m_Active) return true;
    SetUpRenderTextureView(&m_Camera, this);
    const XGameApp* app = XGameApp::Get();
    // While the game is loading, the dirty flag stays set and the refresh waits for a draw after
    // it.
    if (!(app && app->m_Loading) && m_IconsDirty) {
        RefreshIcons();
        m_IconsDirty = 0;
    }
    if (m_pMapItem) {
        KWRenderState& state = m_pMapItem->m_RenderState;
        state.colour[0] = state.colour[1] = state.colour[2] = 1.0f;
        // Written at each draw because SetAlpha can change m_Alpha between frames.
        state.colour[3] = std::clamp(m_Alpha, 0.0f, 1.0f);
        state.flags |= kElementFaded;
        state.alpha = 0x7fff;
        const KWMatrix identity = KWMatrix::Identity();
        m_pMapItem->RenderItem(&identity, &g_ParentRenderState);
    }
    DrawIcons();
    return true;
}

void XHudMap::DrawIcons()
{
    // The player's marker is drawn after the trigger icons, which go list by list in this order.
    for (int l : {kList1, kList2, kListNpc, kList3, kList4}) {
        const GrowableArray<XHudMapIcon>& list = m_Lists[l];
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (!list[i].hidden) DrawIcon(list[i]);
    }
    if (!m_PlayerMarker.hidden) DrawIcon(m_PlayerMarker);
}

void XHudMap::DrawIcon(const XHudMapIcon& icon)
{
    KWGeoFileHeader* image = m_pMapFile ? m_pMapFile->GetImage() : nullptr;
    KWTexture* texture = image ? image->GetTexture(kIconTextures[std::clamp(icon.kind, 0, 5)]) : nullptr;
    if (!texture) return;
    SetPolyTextureB(texture);  // a strip takes set B's texture
    const float x = icon.position.x, z = icon.position.z;
    float corners[4][2];
    if (icon.kind == 0) {
        // Here half is the distance from the centre to a corner, so kPlayerIconSize is the
        // diagonal of the square; for the other icons half is half a side. At heading 0 the
        // corners lie at 135, 225, 45 and 315 degrees, and subtracting the heading turns them
        // together.
        const float half = kPlayerIconSize * 0.5f;
        const float angles[4] = {3.0f * float(M_PI) / 4.0f, 5.0f * float(M_PI) / 4.0f, float(M_PI) / 4.0f,
                                 7.0f * float(M_PI) / 4.0f};
        for (int c = 0; c < 4; ++c) {
            const float a = WrapAngle(angles[c] - icon.heading);
            corners[c][0] = x + half * std::cos(a);
            corners[c][1] = z + half * std::sin(a);
        }
    } else {
        const float half = kIconSize * 0.5f;
        const float square[4][2] = {{-half, -half}, {-half, half}, {half, -half}, {half, half}};
        for (int c = 0; c < 4; ++c) {
            corners[c][0] = x + square[c][0];
            corners[c][1] = z + square[c][1];
        }
    }
    // On the trigger icons u grows with x and v with z. On the marker at heading 0, v runs against
    // z, because its first corner lies on the +z side.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // The same scale as the map frame sprite in XHudInventory: 0.25 gives 32 and full alpha 128.
    const uint8_t alpha = uint8_t(std::clamp(m_Alpha, 0.0f, 1.0f) * 128.0f);
    KWPolyInputVertex v[4]{};
    for (int c = 0; c < 4; ++c) {
        v[c].x = corners[c][0];
        v[c].y = kIconHeight;
        v[c].z = corners[c][1];
        v[c].w = 1.0f;
        v[c].u = uv[c][0];
        v[c].v = uv[c][1];
        v[c].r = v[c].g = v[c].b = 0x80;
        v[c].a = alpha;
    }
    // The corners go round as a strip (0, 1, 2, 3 in the order above).
    AddPolygonStrip(4, v);
}
