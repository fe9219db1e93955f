/*
 * Draws map markers as sprites over a script element, turning world x and z into view positions
 * with one fixed scale. GetScreenRect has to run before drawing, because it stores the view centre
 * that DrawMarker squeezes x towards on wide screens. DrawExtra picks the markers by kind: the
 * first kind shows the points and laps last given to SetRace, the second reads the player and the
 * item list afresh on each draw.
 */
#include "Code/Game/hud/XHudRaceTrackMap.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"

#include <algorithm>
#include <cstdio>

XHudRaceTrackMap::XHudRaceTrackMap(int kind, XHudScriptWnd** owner) : XHudScriptWnd(owner), m_Kind(kind)
{
    m_Alpha = 1.0f;
}

// Both points are copied, so the caller's arrays need not outlive the call. The lap count is kept
// as given and capped only when it is drawn.
void XHudRaceTrackMap::SetRace(const float pointA[4], const float pointB[4], int32_t lapCount)
{
    std::copy(pointA, pointA + 4, m_PointA);
    std::copy(pointB, pointB + 4, m_PointB);
    m_LapCount = lapCount;
}

// Both kinds fade with the first map's bit.
void XHudRaceTrackMap::Update() { XHud::FadeElement(*this, XHud::kRaceTrackMap); }

// Blanks the lap text as it enters; the first kind writes it again in DrawExtra, while the second
// leaves it empty.
bool XHudRaceTrackMap::OnTextEnter(XHudTextChannel& text)
{
    if (text.m_Id == kLapText) text.SetLiteralText("");
    return true;
}

void XHudRaceTrackMap::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, s[0] + s[2] - 200, 0, 200);
    // The bottom edge can be aligned only now, since the height in rect[3] comes from ElementRect;
    // the 0 passed above is a placeholder.
    rect[1] = s[1] + s[3] - rect[3];
    m_CentreX = float(rect[2] / 2);
    m_CentreY = float(rect[3] / 2);
}

void XHudRaceTrackMap::DrawMarker(KWViewWnd* view, uint32_t texture, const float position[4], float offsetX,
                                  float offsetY)
{
    const float aspect = g_WideScreen ? 1.33f : 1.0f;
    // A missing display or a zero width gives a ratio of 1, which avoids dividing by zero.
    const float ratio = g_Display && g_Display->m_Mode.screenWidth
                            ? float(g_Display->m_Mode.screenHeight) / float(g_Display->m_Mode.screenWidth)
                            : 1.0f;
    XHudScriptWnd* root = GetRoot();
    KWGeoFile* file = root ? root->m_pGeoFile : m_pGeoFile;
    if (!view || !file) return;
    view->DrawTextureByHash(file, HashCode(texture), false, false);
    KWSpriteRect sprite{};
    // Alpha is scaled to 128, not 255: an alpha of 1 gives 0x80808080 and 0.5 gives 0x40808080.
    // The clamp keeps the product from spilling out of its byte.
    sprite.colour = (uint32_t(std::clamp(m_Alpha, 0.0f, 1.0f) * 128.0f) << 24) | 0x808080u;
    sprite.w = uint16_t(int32_t(32.0f / aspect));
    sprite.h = 32;
    sprite.u1 = sprite.v1 = 1.0f;
    // World z runs up the map, so it is subtracted; the 16 centres the 32-high sprite. With
    // offsetY -95 and z -600 this is -95 + 168 - 16 = 57.
    const int16_t y = int16_t(int32_t(offsetY) - int32_t(position[2] * 0.28f) - 16);
    sprite.y = int16_t(float(y) * ratio * 1.33f);
    const int16_t x = int16_t(int32_t(offsetX) + int32_t(position[0] * 0.28f) - 16);
    // On wide screens x is drawn in towards the centre by the factor that also narrows the sprite.
    // With a centre of 100, an x of 84 becomes 100 - 16 / 1.33, cut to 87.
    sprite.x = int16_t(m_CentreX + (1.0f / aspect) * (float(x) - m_CentreX));
    view->AddDrawSprite(sprite);
}

void XHudRaceTrackMap::DrawExtra(KWViewWnd* view)
{
    if (m_Kind == 0) {
        DrawMarker(view, kMarkerA, m_PointA, 72, -95);
        DrawMarker(view, kMarkerB, m_PointB, 72, -95);
        if (XHudTextChannel* text = FindText(kLapText)) {
            text->SetPositionAnchor(kLapAnchor, 0);
            text->m_Flags |= 0x2000 | 0x400;
            char buffer[16];
            // A count above kLaps is shown as the last lap, so 4 prints "3/3".
            std::snprintf(buffer, sizeof buffer, "%d/%d", std::min(m_LapCount, kLaps), kLaps);
            text->SetLiteralText(buffer);
        }
        return;
    }
    // The player, then every pickup of the item list not yet collected.
    if (const XItem* player = g_PlayerHandler ? g_PlayerHandler->GetItem() : nullptr) {
        // m_PointB doubles as the player's last known position: with no player item it keeps its
        // old value, and the marker is still drawn there.
        m_PointB[0] = player->m_Position.x;
        m_PointB[1] = player->m_Position.y;
        m_PointB[2] = player->m_Position.z;
        m_PointB[3] = player->m_Position.w;
    }
    DrawMarker(view, kMarkerB, m_PointB, 75, -300);
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
        const KWItem* item = KWItem::FromListNode(node);
        if (!item || !IsMapPickup(item)) continue;
        const float at[4] = {item->m_Position.x, item->m_Position.y, item->m_Position.z, item->m_Position.w};
        DrawMarker(view, kPickupMarker, at, 75, -300);
    }
}

bool XHudRaceTrackMap::IsMapPickup(const KWItem* item)
{
    const auto* trigger = static_cast<const KWTrigger*>(item->m_pOwnerTrigger);
    const int32_t type = trigger ? trigger->GetTypeId() : -1;
    // An item without an owner trigger has type -1 and is turned away here too.
    if (type != 41 && type != 51 && type != 54) return false;
    const KWItemHandler* handler = item->m_pHandler;
    // The class test guards the cast. An item whose handler is not a pickup handler has no
    // collected flag to read, so it counts as still there.
    return !IsKindOf(handler, &XItemHandler_Pickup::s_Class) ||
           !(static_cast<const XItemHandler_Pickup*>(handler)->m_PickupFlags & XItemHandler_Pickup::PICKUP_COLLECTED);
}
