/*
 * Adds a start hold, a catch-up boost, lap counting and a HUD report to the base lane movement.
 * UpdateActive counts the frames spent in the start mode and returns early during them; later
 * frames run RunCatchUp before RunBaseFrame, so a changed m_Speed counts in the same frame. Then a
 * newly entered segment is checked for a lap marker, using m_SegmentIndex as the base frame left
 * it, and last the HUD and the marker are brought up to the new position.
 */
#include "Code/Game/items/XItemHandler_TBall_Race.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTrackLane.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cstring>
#include <new>

const KWClassRecord XItemHandler_TBall_Race::s_Class = {&XItemHandler_TBall::s_Class, "XItemHandler_TBall_Race",
                                                        int32_t(sizeof(XItemHandler_TBall_Race)),
                                                        &XItemHandler_TBall_Race::Create, nullptr};

void* XItemHandler_TBall_Race::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_TBall_Race));
    return mem ? new (mem) XItemHandler_TBall_Race() : nullptr;
}

int32_t XItemHandler_TBall_Race::GetMarkerValue() const
{
    const KWTrigger* link = m_pOwnerTrigger ? m_pOwnerTrigger->GetLink(1) : nullptr;
    if (!link) return 2;
    return (link->m_State & KWTrigger::STATE_MARKED) ? 1 : 0;
}

bool XItemHandler_TBall_Race::IsRaceMissionClosed() const
{
    const KWTrigger* link = m_pOwnerTrigger ? m_pOwnerTrigger->GetLink(1) : nullptr;
    if (!link || !g_PlayerHandler) return false;
    const HashCode mission = link->GetParameterWord(0);
    if (mission == 0 || mission == 0x54000000u) return false;
    return g_PlayerHandler->m_Missions.GetCount(mission) == XMissionTable::kClosed;
}

void XItemHandler_TBall_Race::CreateMarker()
{
    XItem* item = GetItem();
    KWGeoFile* file = GetGeoFile(kMarkerFile);
    // Leaves m_pMarker null until the file has loaded; UpdateActive calls again on each moving
    // frame until it is set.
    if (!item || !file || file->GetState() != KWFile::Loaded) return;
    m_pMarker = CreateItemAnimator(file, kMarkerEntity);
    if (!m_pMarker) return;
    item->AddAnimator(m_pMarker);
    m_pMarker->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
}

void XItemHandler_TBall_Race::RunCatchUp()
{
    if (m_CatchUpTimer > 0.0f) {
        m_CatchUpTimer -= g_FrameRate.frameFactor;
        if (m_CatchUpTimer <= 0.0f) {
            m_CatchUpTimer = 0.0f;
            m_Speed = m_SavedSpeed;
        }
        return;
    }
    XItem* item = GetItem();
    if (!item || !g_PlayerItem) return;
    const KWVector d = g_PlayerItem->m_Position - item->m_Position;
    const float distance = Length4(d);
    // The player is ahead of the ball when it lies along the ball's movement.
    if (distance > kCatchUpNear && distance < kCatchUpFar && Dot4(d, m_Movement) > 0.0f) {
        // The timer branch returns before this point, so a boosted speed is never saved as the
        // normal one: 10 becomes 14 for 60 frames' worth of frame factor, then 10 again.
        m_SavedSpeed = m_Speed;
        m_CatchUpTimer = kCatchUpFrames;
        m_Speed *= kCatchUpFactor;
    }
}

bool XItemHandler_TBall_Race::UpdateActive()
{
    if (m_BumpCooldown > 0) --m_BumpCooldown;
    XGameApp* app = XGameApp::Get();
    if (app && app->GetTopMode() == kStartMode) {
        // Held at 0xFFFF: a counter that wrapped to 0 or 1 would keep the ball still.
        if (m_StartCounter < 0xFFFF) ++m_StartCounter;
        return true;
    }
    // At least two updates in the start mode are needed before the ball may move; one that never
    // saw that mode stays still.
    if (m_StartCounter > 1) {
        if (!m_pMarker) CreateMarker();
        RunCatchUp();
        RunBaseFrame();
    }
    if (m_SegmentIndex != m_LastSegment) {
        uint8_t data[8];
        const XPath* path = m_pLane ? m_pLane->m_pPath : nullptr;
        uint16_t kind = 0;
        if (path && path->GetPointData(m_SegmentIndex, data)) std::memcpy(&kind, data, 2);
        if (kind == kPointLapMarker) {
            ++m_LapCount;
            // Markers 1 to 3 only count; the fourth and each later one sends the message while the
            // mission is not closed.
            if (m_LapCount > 3 && m_pOwnerTrigger && !IsRaceMissionClosed())
                g_TriggerManager.SendMessage(m_pOwnerTrigger->GetLink(0), 0x100, m_pOwnerTrigger);
        }
    }
    m_LastSegment = m_SegmentIndex;
    XItem* item = GetItem();
    XHud* hud = app ? app->GetHud() : nullptr;
    if (hud && item && g_PlayerItem) {
        const float racer[4] = {item->m_Position.x, item->m_Position.y, item->m_Position.z, item->m_Position.w};
        const KWVector& p = g_PlayerItem->m_Position;
        const float player[4] = {p.x, p.y, p.z, p.w};
        // Marker values 0, 1 and 2 become 3, 2 and 1 here.
        hud->UpdateRaceTrackMap(racer, player, 3 - GetMarkerValue());
    }
    if (m_pMarker && item) {
        // The marker stays upright while the ball rolls.
        const KWQuat q = KWQuat::FromRotation(KWVector{-item->m_Rotation.x, 0.0f, 0.0f, 0.0f}, KW_EULER_ZXY);
        m_pMarker->m_Rotation = KWVector{q.x, q.y, q.z, q.w};
        m_pMarker->m_RotationOrder = KW_EULER_QUAT;
        m_pMarker->m_WorldValid = 0;
    }
    return true;
}
