/*
 * Drives a ball along a lane, one step per frame. SetUp measures the model and leaves the ball
 * parked; once a caller has filled in the lane, parameter and speed, StartOnLane places it and
 * sets m_Running, and RunBaseFrame does nothing unless that flag, the item and the lane are all
 * there. Each running frame advances the lane parameter and, while that part of the lane is
 * visible, turns it into a target position and eases the item towards it. OnBumped sets
 * m_SidePush, which shifts that target sideways until RunTimers has worn it down to zero.
 */
#include "Code/Game/items/XItemHandler_TBall.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTBallThrottle.h"
#include "Code/Game/items/XTrackLane.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <new>

namespace {
constexpr float kTwoPi = 6.2831855f;
}  // namespace

const KWClassRecord XItemHandler_TBall::s_Class = {&XItemHandler::s_Class, "XItemHandler_TBall",
                                                   int32_t(sizeof(XItemHandler_TBall)), &XItemHandler_TBall::Create,
                                                   nullptr};

void* XItemHandler_TBall::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_TBall));
    return mem ? new (mem) XItemHandler_TBall() : nullptr;
}

bool XItemHandler_TBall::SetUp()
{
    XItemHandler::SetUp();
    m_Ticket = XTBallThrottle::NextTicket();
    XItem* item = GetItem();
    if (!item) return false;
    // The ball's model: an entity animator of the item's own entity.
    if (!item->GetFirstAnimator() &&
        !XItemHandler_Character::AttachBoundAnimator(item, static_cast<KWItemAnimator*>(KWItemAnimator_Entity::Create())))
        return false;
    KWGeoEntityEntry* entry = item->m_GeoRef.GetEntity();
    const auto* base = entry ? entry->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
    // Half the height of the entity's box: from y = -1 to y = 3 gives 2. Without an entity it is
    // 0, which also switches off the rolling in RunBaseFrame.
    m_Radius = base ? (base->m_Box.m_Max.y - base->m_Box.m_Min.y) * 0.5f : 0.0f;
    item->SetFadeLevel(1.0f);
    Park();
    PlaySound(kHumSound, true, 100);
    return true;
}

void XItemHandler_TBall::Park()
{
    m_Running = 0;
    m_ShadowQuery.m_ResultFlags = 0;
    m_BumpCooldown = 0;
    m_SidePush = 0.0f;
    if (XItem* item = GetItem()) item->m_Flags &= uint16_t(~(XItem::FLAG_ACTIVE | XItem::FLAG_VISIBLE));
}

KWVector XItemHandler_TBall::GetLanePosition(float t, float side, float radius) const
{
    KWVector p{0, 0, 0, 0}, d{0, 0, 0, 0};
    if (m_pLane) m_pLane->PositionAt(t, &p, &d);
    if (side != 0.0f) {
        // Swapping x and z and negating one turns the direction a quarter turn in the horizontal
        // plane: heading (0, 0, 1) with side 2 shifts the point by (2, 0, 0).
        const KWVector n = NormaliseIfLonger4(d, 0.00001f);
        p = p + KWVector{n.z, 0.0f, -n.x, 0.0f} * side;
    }
    p.y += radius;
    return p;
}

void XItemHandler_TBall::StartOnLane()
{
    XItem* item = GetItem();
    if (!item || !m_pLane) return;
    m_WasVisible = 1;
    m_LateralOffset = 0.0f;
    m_TargetPosition = GetLanePosition(m_LaneParameter, m_SidePush, m_Radius);
    item->m_Position = m_TargetPosition;
    KWVector p, d;
    m_pLane->PositionAt(m_LaneParameter, &p, &d);
    item->m_RotationOrder = KW_EULER_XZY;
    item->m_Rotation.y = std::atan2(d.x, d.z) + kTwoPi;
    m_Running = 1;
    item->m_Flags |= XItem::FLAG_ACTIVE | XItem::FLAG_VISIBLE;
    item->m_WorldValid = 0;
}

void XItemHandler_TBall::RunTimers()
{
    if (m_BumpCooldown > 0) --m_BumpCooldown;
    // A full push of 1.6 fades in about 160 frames at a frame factor of 1. Stopping at zero keeps
    // the push from swinging to the other side.
    const float step = g_FrameRate.frameFactor * 0.01f;
    if (m_SidePush > 0.0f) {
        m_SidePush -= step;
        if (m_SidePush < 0.0f) m_SidePush = 0.0f;
    } else if (m_SidePush < 0.0f) {
        m_SidePush += step;
        if (m_SidePush > 0.0f) m_SidePush = 0.0f;
    }
}

bool XItemHandler_TBall::UpdateActive() { return RunBaseFrame(); }

bool XItemHandler_TBall::RunBaseFrame()
{
    XItem* item = GetItem();
    if (!m_Running || !item || !m_pLane) return true;
    bool shown = m_WasVisible != 0;
    RunTimers();
    const float factor = g_FrameRate.frameFactor;
    const float step = factor * m_Speed * (1.0f / 60.0f);
    float t = m_LaneParameter;
    if (m_KindFlags & KIND_ALONG_PATH)
        t = m_pPath ? m_pPath->AdvanceByDistance(t, step) : t;
    else
        t = m_pLane->AdvanceByDistance(t, step);
    // Parking returns before t is stored, so m_LaneParameter and m_SegmentIndex keep the values of
    // the frame before.
    if (t >= m_pLane->m_PointCountF - 1.0f) {
        if (m_KindFlags & KIND_PARK_AT_END) {
            Park();
            return true;
        }
        if (!m_pLane->m_pPath || !m_pLane->m_pPath->IsLooped()) {
            // Back to the start of an open lane, placed there without smoothing.
            t -= m_pLane->m_PointCountF;
            shown = false;
        }
    }
    m_LaneParameter = t;
    const bool visible = (m_KindFlags & KIND_ALWAYS_VISIBLE) || m_pLane->IsSegmentVisible(t);
    if (visible) {
        m_TargetPosition = GetLanePosition(t, m_SidePush + m_LateralOffset, m_Radius);
        if (shown) {
            // Covers a tenth of the remaining gap at factor 1: a ball 5 units away moves 0.5. From
            // factor 10 on the target itself is taken, so a long frame can't overshoot.
            const float a = factor * 0.1f;
            const KWVector next = a < 1.0f ? item->m_Position + (m_TargetPosition - item->m_Position) * a
                                           : m_TargetPosition;
            // The step really taken, not the lane's direction: it gives the yaw below, the
            // sideways nudge in OnBumped and the ahead test of race balls.
            m_Movement = next - item->m_Position;
            item->m_Position = next;
            // The rolling angle of the distance covered, atan2(moved / radius, 1) (atan
            // answers the same without atan2's quadrant work); a ball without height
            // does not roll.
            const float moved = std::sqrt(m_Movement.x * m_Movement.x + m_Movement.z * m_Movement.z);
            if (m_Radius > 0.0f) item->m_Rotation.x += std::atan(moved / m_Radius);
            item->m_Rotation.y = std::atan2(m_Movement.x, m_Movement.z);
        } else {
            // A hidden ball waits at kHiddenY, so easing would drag it up through the world; it is
            // put straight on the lane.
            item->m_Position = m_TargetPosition;
            item->m_Flags |= XItem::FLAG_VISIBLE;
        }
        item->m_WorldValid = 0;
        if (XTBallThrottle::Admit(m_Ticket, 2)) ProbeFloorAndLight();
    } else if (shown) {
        // Runs only on the frame the ball goes out of view. The parameter still advances while it
        // is hidden, so it reappears further along.
        item->m_Position = KWVector{0.0f, kHiddenY, 0.0f, 0.0f};
        item->m_Flags &= uint16_t(~XItem::FLAG_VISIBLE);
        item->m_WorldValid = 0;
    }
    m_WasVisible = visible ? 1 : 0;
    m_SegmentIndex = int16_t(int32_t(t));
    return true;
}

void XItemHandler_TBall::ProbeFloorAndLight()
{
    XItem* item = GetItem();
    if (!item) return;
    const KWVector& p = item->m_Position;
    m_ShadowQuery.Init({p.x, p.y + 1.0f, p.z, p.w}, p.y - 4.0f * m_Radius, p.y + 2.0f * m_Radius, 0, 0);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->ShadowCastMap(&m_ShadowQuery);
    UpdateLighting(XItemLighting::COMPUTE_SNAP, true);
}

bool XItemHandler_TBall::OnBumped()
{
    if (m_BumpCooldown > 0) return false;
    XItem* item = GetItem();
    if (!item || !g_PlayerItem) return false;
    const KWVector& player = g_PlayerItem->m_Position;
    const float h = std::atan2(player.x - m_TargetPosition.x, player.z - m_TargetPosition.z);
    // Assigned rather than added, so repeated bumps can't pile up past kBumpPush in either
    // direction.
    m_SidePush = AngleDelta(h, item->m_Rotation.y) > 0.0f ? kBumpPush : -kBumpPush;
    if (XGameApp* app = XGameApp::Get()) app->ShakeCameraAndPad(50, 15, true, true);
    const KWVector m = NormaliseIfLonger4(m_Movement, 0.00001f);
    // Half the push, 0.8, shows at once; the rest follows as RunBaseFrame eases towards the
    // shifted target.
    item->m_Position = item->m_Position + KWVector{m.z, 0.0f, -m.x, 0.0f} * (m_SidePush * 0.5f);
    item->m_WorldValid = 0;
    m_BumpCooldown = kBumpCooldown;
    return true;
}
