/*
 * Drives one item along a path in one of two ways. In modes 0 and 1 Update runs MoveStep, which
 * tests for arrival, hands a velocity step to the item's physics and then adjusts the speed. In
 * modes 2 and 3 a timer runs down and OnWaitOver sets the item straight onto the target point.
 * Both ways handle the reached point's data first and advance afterwards, because the handlers
 * read m_TargetPoint and advancing replaces it. A switch to another path stays pending until the
 * two paths meet closely enough.
 */
#include "Code/Game/items/XPathController.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>
#include <cstring>
#include <new>

const KWClassRecord XPathController::s_Class = {nullptr, "XPathController", int32_t(sizeof(XPathController)),
                                                &XPathController::Create, nullptr};

void* XPathController::Create()
{
    void* mem = MemAlloc(sizeof(XPathController));
    return mem ? new (mem) XPathController() : nullptr;
}

// The path comes from the path manager's lookup, so the pointer is dropped and not deleted.
XPathController::~XPathController() { m_pPath = nullptr; }

void XPathController::Reset()
{
    m_Heading = {0, 0, 0, 0};
    m_SpeedSmoothing = m_Timer = m_Speed = m_TargetSpeed = m_Parameter = 0.0f;
    m_pPath = nullptr;
    m_pItem = nullptr;
    m_PathId = m_PendingPathId = 0xFFFFFFFFu;
    m_PointFlags = 0;
    m_Latch = m_Arrived = m_Reversing = 0;
    // No valid index equals -1, so even point 0 counts as new when HandleTargetPoint first sees
    // it.
    m_LastDataPoint = m_LastFlagsPoint = -1;
    m_PreviousPoint = m_TargetPoint = 0;
    m_Flags = 0;
}

XTrigger* XPathController::GetOwnerTrigger() const
{
    auto* trigger = m_pItem ? static_cast<KWTrigger*>(m_pItem->m_pOwnerTrigger) : nullptr;
    return trigger && IsKindOf(trigger, &XTrigger::s_Class) ? static_cast<XTrigger*>(trigger) : nullptr;
}

bool XPathController::Update(int32_t mode, uint32_t argument)
{
    switch (mode) {
    case 0:
        PreStep();
        FollowPath();
        break;
    case 1:
        PreStep();
        FollowPathTo(argument);
        break;
    case 2:
    case 3:
        // frameFactor / 60 is the frame's length in seconds: a factor of 2 takes 1/30 s off the
        // timer.
        m_Timer -= g_FrameRate.frameFactor / 60.0f;
        if (m_Timer <= 0.0f) OnWaitOver();
        break;
    default: break;
    }
    // The flag lives only within one Update, so a heading computed in this frame is not taken for
    // a fresh one in the next.
    m_Flags &= uint8_t(~FLAG_HEADING);
    return true;
}

// GetPoint is tested as well as the index, since a path answers null once its map is gone. On
// false, out is left unwritten.
bool XPathController::PointPosition(int32_t i, KWVector* out) const
{
    if (!m_pPath || !m_pPath->IsValidIndex(i)) return false;
    const XPathPoint* p = m_pPath->GetPoint(i);
    if (!p) return false;
    *out = {p->x, p->y, p->z, 0.0f};
    return true;
}

void XPathController::ComputeHeading()
{
    KWVector previous, target;
    // The previous point only has to exist here; the heading itself runs from the item's present
    // position to the target.
    if (!m_pItem || !PointPosition(m_PreviousPoint, &previous) || !PointPosition(m_TargetPoint, &target)) return;
    KWVector v = m_pItem->m_Position - target;
    v.w = 1.0f;
    v = NormaliseIfLonger4(v, 0.00001f);
    m_Heading = v * -1.0f;
    m_Flags |= FLAG_HEADING;
}

XItemPhysics* XPathController::GetGamePhysics() const
{
    KWItemPhysics* physics = m_pItem ? m_pItem->m_pPhysics : nullptr;
    return physics && IsKindOf(physics, &XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(physics) : nullptr;
}

bool XPathController::FollowPath() { return MoveStep(false, 1); }

bool XPathController::FollowPathTo(uint32_t argument) { return MoveStep(true, int32_t(argument & 0xFF)); }

bool XPathController::MoveStep(bool jump, int32_t count)
{
    XItemPhysics* physics = GetGamePhysics();
    KWVector target;
    if (!physics || !m_pPath || !PointPosition(m_TargetPoint, &target)) return false;
    KWVector offset = m_pItem->m_Position - target;
    offset.w = m_pItem->m_Position.w;
    // The direction runs from the previous point to the target (the spline kind takes
    // its tangent instead); it is taken again after an arrival, between the same points.
    KWVector previous;
    const bool hasPrevious = PointPosition(m_PreviousPoint, &previous);
    KWVector direction;
    m_pPath->GetDirection(&direction, &target, hasPrevious ? &previous : nullptr, m_Parameter, m_Reversing != 0);
    StoreHeading(direction);

    m_Arrived = 0;
    // Height counts in the arrival test only when the item is off the target's level or moving
    // vertically, each by more than 0.001.
    const bool threeD = std::fabs(offset.y) > 0.001f || std::fabs(physics->m_VelocityOut.y) > 0.001f;
    float distanceSq = 0.0f;
    m_Arrived = m_pPath->IsArrived(offset, &distanceSq, m_PreviousPoint, m_TargetPoint, m_Parameter, threeD) ? 1 : 0;
    m_pPath->LatchPassed(&m_Latch, &m_Arrived, distanceSq);
    if (m_Arrived) {
        // The latch belongs to the point just reached, so it is cleared before the next target is
        // approached.
        m_Latch = 0;
        HandleTargetPoint();
        // A false answer ends the step here: no movement is added and the speed stays as it was.
        if (!(jump ? OnArriveJump() : OnArrive())) return false;
        m_pPath->GetDirection(&direction, &target, hasPrevious ? &previous : nullptr, m_Parameter, m_Reversing != 0);
        StoreHeading(direction);
    }

    if (jump ? CanMoveTo() : CanMove()) {
        KWVector step = m_pPath->GetStep(m_pItem->m_Position, m_Heading, m_Speed, count, m_Reversing != 0, &m_Parameter);
        // A step that would carry the item past the point this frame lands on it instead.
        if (!m_Arrived && m_pPath->IsOvershoot(step, distanceSq))
            step = offset * (-60.0f / g_FrameRate.frameFactor);
        physics->AddMoveVector(step);
    }

    // The new speed takes effect from the next call, as this step is already added. Smoothing
    // closes a fixed share of the gap per call: from 0 toward 10 at 0.1 the speed goes 1, then
    // 1.9.
    if (jump)
        m_Speed = m_TargetSpeed;
    else if (m_Speed != m_TargetSpeed)
        m_Speed += (m_TargetSpeed - m_Speed) * m_SpeedSmoothing;
    return true;
}

void XPathController::HandleTargetPoint()
{
    if (!m_pPath) return;
    uint8_t data[8];
    if (m_TargetPoint != m_LastDataPoint) {
        m_LastDataPoint = m_TargetPoint;
        if (m_pPath->GetPointData(m_TargetPoint, data)) OnPointData(data);
    }
    // m_TargetPoint is read afresh because OnPointData may have switched paths and chosen a new
    // target. Flag 0x8 tries a pending path again at this point.
    if (m_TargetPoint != m_LastFlagsPoint) {
        m_LastFlagsPoint = m_TargetPoint;
        uint32_t flags = 0;
        m_PointFlags = m_pPath->GetPointFlags(m_TargetPoint, &flags) ? flags : 0;
        if (m_PointFlags & 0x8) SwitchPath();
    }
}

bool XPathController::OnWaitOver()
{
    KWVector target;
    if (!m_pItem || !PointPosition(m_TargetPoint, &target)) return false;
    // The item has to stand on the point before its data is handled, since SwitchPath searches the
    // new path from the item's position.
    m_pItem->SetPosition(target);
    HandleTargetPoint();
    if (!OnArriveNoTurn()) return false;
    m_Arrived = 1;
    if (CanHop()) {
        KWVector next{0, 0, 0, 0};
        PointPosition(m_TargetPoint, &next);
        m_Heading = next - m_pItem->m_Position;
        m_Heading.w = 1.0f;
        // At zero speed the timer becomes 0 instead of dividing by zero, so the next timed update
        // hops again.
        m_Timer = m_Speed != 0.0f ? Length4(m_Heading) / m_Speed : 0.0f;
        m_Speed = m_TargetSpeed;
    }
    return true;
}

bool XPathController::OnArrive()
{
    AdvanceToNextPoint();
    ComputeHeading();
    return true;
}

bool XPathController::OnArriveNoTurn()
{
    AdvanceToNextPoint();
    return true;
}

void XPathController::OnPointData(const uint8_t data[8])
{
    XTrigger* trigger = GetOwnerTrigger();
    if (!trigger) return;
    uint16_t kind, value;
    std::memcpy(&kind, data, 2);
    std::memcpy(&value, data + 2, 2);
    switch (kind) {
    case DATA_MESSAGE: g_TriggerManager.SendMessageToLinks(trigger, value, data[4]); break;
    case DATA_SWITCH_OFF: g_TriggerManager.SendMessage(trigger, KWTrigger::MSG_OFF, trigger); break;
    case DATA_PATH:
        if (value != 0) {
            // The value is the low part of a path id: 5 gives 0x0B000005. If the paths do not meet
            // here, the id stays pending.
            m_PendingPathId = kPathType + value;
            SwitchPath();
        }
        break;
    default: break;
    }
}

bool XPathController::AttachPath()
{
    XPathManager& manager = g_GameItemEnv.m_PathManager;
    if ((m_PathId == 0 || m_PathId == 0xFFFFFFFFu) && m_pItem) {
        int32_t index = -1;
        manager.FindNearestPath(m_pItem->m_Position, 4, &m_PathId, &index);
    }
    m_pPath = manager.FindPath(m_PathId);
    return m_pPath != nullptr;
}

// An empty id leaves the current path alone and does not start AttachPath's nearest-path search.
void XPathController::AttachPathById(const HashCode* id)
{
    if (!id || *id == 0 || *id == 0xFFFFFFFFu) return;
    m_PathId = *id;
    AttachPath();
}

void XPathController::PlaceAtPoint(int32_t i)
{
    KWVector at;
    if (m_pItem && PointPosition(i, &at)) m_pItem->SetPosition(at);
    // Both indices start at i so that advancing leaves i as the previous point and its neighbour
    // as the target. Walking forward on an open path with last index 3, i = 3 gives previous 3,
    // target 2 and a reversed walk.
    m_PreviousPoint = m_TargetPoint = int16_t(i);
    m_Parameter = float(i);
    AdvanceToNextPoint();
}

void XPathController::PlaceAtNearestPoint()
{
    if (!m_pPath || !m_pItem) return;
    PlaceAtPoint(m_pPath->FindNearestPointIndex(m_pItem->m_Position));
}

// Unlike PlaceAtPoint, this neither moves the item nor sets m_Parameter from the index.
void XPathController::SnapToNearestPoint()
{
    if (!m_pPath || !m_pItem) return;
    m_PreviousPoint = m_TargetPoint = int16_t(m_pPath->FindNearestPointIndex(m_pItem->m_Position));
    AdvanceToNextPoint();
}

// WrapTarget runs first, so the index stored as the previous point is the wrapped one. With last
// index 3, a forward walk from 3 goes to 0 on a looped path, but to 2 on an open one, where the
// direction flips too.
int32_t XPathController::AdvanceToNextPoint()
{
    if (!m_pPath) return m_TargetPoint;
    int32_t target = m_TargetPoint;
    m_pPath->WrapTarget(&target, &m_Parameter, m_Reversing != 0);
    const int32_t last = m_pPath->GetLastIndex();
    const bool looped = m_pPath->IsLooped();
    const int32_t old = target;
    if (!m_Reversing) {
        if (++target > last) {
            if (looped) {
                target = 0;
            } else {
                m_Reversing = 1;
                target = last - 1;
            }
        }
    } else if (--target < 0) {
        if (looped) {
            target = last;
        } else {
            m_Reversing = 0;
            target = 1;
        }
    }
    m_PreviousPoint = int16_t(old);
    m_TargetPoint = int16_t(target);
    return target;
}

// Advancing after the flip swaps the two points: walking 1 to 2 becomes previous 2, target 1. The
// heading is a unit vector, or zero when the item is already on the target.
void XPathController::Reverse()
{
    m_Reversing = m_Reversing ? 0 : 1;
    AdvanceToNextPoint();
    KWVector target;
    if (m_pItem && PointPosition(m_TargetPoint, &target)) {
        KWVector v = target - m_pItem->m_Position;
        v.w = 0.0f;
        const float length = Length3(v);
        m_Heading = length > 0.0f ? v * (1.0f / length) : v;
    }
}

// The previous point is tested because it is the one last reached; the target has already moved
// on.
bool XPathController::IsAtEnd(bool reverseFlag) const
{
    const int32_t last = m_pPath ? m_pPath->GetLastIndex() : -1;
    if (reverseFlag) return m_Reversing ? m_PreviousPoint == 0 : m_PreviousPoint == last;
    return m_PreviousPoint == 0 || m_PreviousPoint == last;
}

bool XPathController::GetTargetPoint(KWVector* out) const { return PointPosition(m_TargetPoint, out); }

bool XPathController::GetPreviousPoint(KWVector* out) const { return PointPosition(m_PreviousPoint, out); }

const void* XPathController::SetTargetPointIndex(int32_t i)
{
    // The index is stored even when it is not valid; the null answer is the only sign of that.
    m_TargetPoint = int16_t(i);
    return m_pPath && m_pPath->IsValidIndex(i) ? m_pPath->GetPoint(i) : nullptr;
}

uint32_t XPathController::GetPreviousPointIndex() const
{
    // The cast through uint16_t keeps a negative index within 16 bits, so -1 reads as 0xFFFF, the
    // same as having no path.
    return m_pPath ? uint32_t(uint16_t(m_PreviousPoint)) : 0xFFFFu;
}

int32_t XPathController::ChooseRandomBranch()
{
    if (!m_pPath) return m_TargetPoint;
    int32_t target = m_TargetPoint;
    m_pPath->WrapTarget(&target, &m_Parameter, m_Reversing != 0);
    GrowableArray<int16_t> linked{0, 8};
    m_pPath->ListLinkedPoints(target, &linked);
    if (linked.GetCount() == 0) return m_TargetPoint = int16_t(target);
    // The point the item came from is not excluded, so a pick may turn it back. With links 1, 4
    // and 6, a random 11 gives 11 % 3 = 2 and picks 6.
    const int16_t pick = linked[int32_t(g_Random.Next() % uint32_t(linked.GetCount()))];
    m_PreviousPoint = int16_t(target);
    m_TargetPoint = pick;
    return pick;
}

void XPathController::SwitchPath()
{
    if (m_PendingPathId == 0 || m_PendingPathId == 0xFFFFFFFFu) return;
    XTrigger* trigger = GetOwnerTrigger();
    if (m_PendingPathId != m_PathId) {
        XPath* pending = g_GameItemEnv.m_PathManager.FindPath(m_PendingPathId);
        KWVector target;
        if (!pending || !m_pItem || !GetTargetPoint(&target)) return;
        const XPathPoint* p = pending->GetPointRecord(pending->FindNearestPointIndex(m_pItem->m_Position));
        if (!p) return;
        const KWVector d = KWVector{p->x, p->y, p->z, 0.0f} - target;
        // The limit is a squared distance, about 0.27 units: a gap of 0.2 (0.04) switches, one of
        // 0.3 (0.09) does not. Returning here keeps the pending id for a later point.
        if (Dot3(d, d) > 0.075f) return;
        m_PathId = m_PendingPathId;
        AttachPath();
        SnapToNearestPoint();
    }
    // This also runs when the pending path is already the current one, so the trigger's override
    // is written either way.
    if (trigger) {
        trigger->SetPathOverride(m_PathId);
        trigger->SetPathPoint(-1);
    }
    m_PendingPathId = 0xFFFFFFFFu;
}
