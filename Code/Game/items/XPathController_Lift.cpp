/*
 * Moves a lift along its path and decides at each arrival whether it may go on. Update refreshes
 * the call point and the downward blocking test before the base update runs, so the stop rules
 * work with a call point taken from the player's current position. Both arrival overrides go
 * through PassStop, and its false answer keeps the base arrival from running. PassStop, TimedStop
 * and UpdateCallPoint share the call point, the waiting mark and the stop timer, while riders are
 * read from the physics and stops and starts are passed to the item's handler.
 */
#include "Code/Game/items/XPathController_Lift.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Kordwell/app/KWFrameRate.h"

#include <new>

const KWClassRecord XPathController_Lift::s_Class = {&XPathController::s_Class, "XPathController_Lift",
                                                     int32_t(sizeof(XPathController_Lift)),
                                                     &XPathController_Lift::Create, nullptr};

namespace {

XItemHandler* Handler(XItem* item)
{
    KWItemHandler* handler = item ? item->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler::s_Class) ? static_cast<XItemHandler*>(handler) : nullptr;
}

}  // namespace

void* XPathController_Lift::Create()
{
    void* mem = MemAlloc(sizeof(XPathController_Lift));
    return mem ? new (mem) XPathController_Lift() : nullptr;
}

bool XPathController_Lift::Update(int32_t mode, uint32_t argument)
{
    UpdateCallPoint();
    const XItemPhysics* physics = GetGamePhysics();
    if (physics && (physics->m_Flags2 & kContactBelow) && physics->m_VelocityOut.y < 0.0f) Reverse();
    return XPathController::Update(mode, argument);
}

void XPathController_Lift::UpdateCallPoint()
{
    if (!m_pPath || !g_PlayerItem) return;
    int32_t index = -1;
    const float distance = m_pPath->FindNearestPoint(g_PlayerItem->m_Position, &index, kCallPointFlags);
    // The index starts at -1, so a search that leaves it there gives no nearest point, whatever
    // distance came back.
    const XPathPoint* nearest = index >= 0 ? m_pPath->GetPointRecord(index) : nullptr;
    if (!(m_Flags & FLAG_20)) {
        // Without option 0x20 the call lapses by itself: with the radius at 5.0, a distance of 4.9
        // sets the point and 5.0 clears it again.
        m_pCallPoint = nearest && distance < m_CallRadius ? nearest : nullptr;
    } else if (m_CallRequest) {
        // With option 0x20 the point is latched. The request is used up even when no point is
        // found, and the earlier call point then stays.
        if (nearest) m_pCallPoint = nearest;
        m_CallRequest = 0;
    }
}

bool XPathController_Lift::HasRider() const
{
    const XItemPhysics* physics = GetGamePhysics();
    return physics && physics->m_pFirstRider;
}

void XPathController_Lift::OnStop()
{
    if (XItemHandler* handler = Handler(m_pItem)) handler->OnPathStop();
}

void XPathController_Lift::OnStart()
{
    if (XItemHandler* handler = Handler(m_pItem)) handler->OnPathStart();
}

bool XPathController_Lift::TimedStop()
{
    // Equality marks the first frame of a stop, because the timer is put back to exactly
    // m_StopTime at the end of each one. Change both fields together, or the next stop is not
    // reported. At a frame factor of 1 a stop time of 2.0 lasts about 120 calls.
    if (m_StopTimer == m_StopTime) OnStop();
    m_StopTimer -= g_FrameRate.frameFactor / 60.0f;
    if (m_StopTimer > 0.0f) return false;
    m_StopTimer = m_StopTime;
    OnStart();
    return true;
}

// Has side effects (timer, waiting mark, notifications), so call it once per arrival test; a
// second call in the same frame would count the stop time twice.
bool XPathController_Lift::PassStop()
{
    const bool physics = GetGamePhysics() != nullptr;
    const bool rider = HasRider();
    const bool f10 = (m_Flags & FLAG_10) != 0, f20 = (m_Flags & FLAG_20) != 0, f40 = (m_Flags & FLAG_40) != 0;
    const XPathPoint* target = m_pPath ? m_pPath->GetPointRecord(m_TargetPoint) : nullptr;
    const bool stopPoint = target && (target->flags & kStopPointBit);

    if (!m_pCallPoint) {
        if (!f20) {
            if (f40 && physics && !rider) OnStart();
            return true;
        }
        if (!stopPoint) return true;
        // Without physics a rider cannot be detected, so that wait is skipped rather than holding
        // the lift for good.
        if (physics && !rider) return false;
        if (!f10) return true;
        return TimedStop();
    }

    // At the call point: wait for a rider there.
    if (m_pCallPoint == target) {
        // A latched call is used up on arrival, which also lets the last test of this method reach
        // the timed stop.
        if (f20) m_pCallPoint = nullptr;
        if (physics) {
            if (!rider) {
                if (f40) m_Waiting = 1;
                OnStop();
                return false;
            }
            if (f40) {
                // With option 0x40 the mark separates a rider who boarded here from one who came
                // with the lift: 1 means the lift stood empty and may leave now, 0 gives a stop
                // and false.
                if (m_Waiting == 0) {
                    OnStop();
                    return false;
                }
                m_Waiting = 0;
                OnStart();
            } else if (!f10) {
                OnStart();
            }
        }
    }

    if (!stopPoint) return true;
    if (!f10) {
        if (!f40) return true;
        if (physics && !rider) {
            OnStart();
            return true;
        }
        if (m_Waiting == 0) return true;
        m_Waiting = 0;
        OnStart();
        return true;
    }
    // A latched call to another point is still open, so the timed stop here is skipped.
    if (f20 && m_pCallPoint) return true;
    return TimedStop();
}

bool XPathController_Lift::OnArrive()
{
    return PassStop() && XPathController::OnArrive();
}

bool XPathController_Lift::OnArriveNoTurn()
{
    return PassStop() && XPathController::OnArriveNoTurn();
}
