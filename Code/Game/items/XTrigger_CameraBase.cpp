/*
 * Supplies the range tests, forcing and link handling that the camera trigger kinds build on. A
 * kind step calls Camera() first, because SubjectDistanceSquared reads the subject item without a
 * null test, then FindMarker, and then passes the squared distance to IsEntered and IsLeft.
 * m_Forced carries the outcome from frame to frame: while it is set, UpdateRange goes straight to
 * the kind step, which can then notice that the subject has left.
 */
#include "Code/Game/items/XTrigger_CameraBase.h"

#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Camera.h"
#include "Code/Game/items/XTrigger_Camera_Marker.h"
#include "Code/Game/items/XTrigger_Camera_Values.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/world/KWItem.h"

#include <cmath>

void XTrigger_CameraBase::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    const float rx = record.m_Rotation[0], ry = record.m_Rotation[1];
    // This is the Z axis turned by ry about Y and then by rx about X. It has unit length, and both
    // angles at 0 give (0, 0, 1).
    m_Facing = {std::sin(ry), -std::cos(ry) * std::sin(rx), std::cos(ry) * std::cos(rx), 0.0f};
    m_MarkerPoint = {0, 0, 0, 0};
    m_Forced = 0;
    m_HasMarker = 0;
}

void XTrigger_CameraBase::Disable()
{
    // The virtual call comes first, so a kind that overrides SetForced lets go of its effect
    // before the base class disables the trigger.
    SetForced(false);
    XTrigger::Disable();
}

void XTrigger_CameraBase::SetForced(bool on)
{
    const bool was = m_Forced != 0;
    m_Forced = on ? 1 : 0;
    // Only the change from forced to not forced uses up a one-shot trigger; an off call to one
    // that was not forced leaves it enabled.
    if (was && !on && (Flags() & kFlagOneShot)) m_State |= STATE_DISABLED;
}

bool XTrigger_CameraBase::IsSameCategory(const KWTrigger* other) const
{
    return other && XTriggerManager::CategoryOfClassRow(other->m_ClassRow) ==
                        XTriggerManager::CategoryOfClassRow(m_ClassRow);
}

bool XTrigger_CameraBase::IsCameraFamily(const KWTrigger* trigger)
{
    return IsKindOf(trigger, &XTrigger_Camera::s_Class) || IsKindOf(trigger, &XTrigger_Camera_Values::s_Class) ||
           IsKindOf(trigger, &XTrigger_Camera_Marker::s_Class);
}

void XTrigger_CameraBase::ForceLinkedGroup(bool on)
{
    // Only the camera family has the forcing slot; other kinds of the category are skipped.
    for (int32_t i = 0; i < kLinkCount; ++i)
        if (KWTrigger* link = GetLink(i); IsSameCategory(link) && IsCameraFamily(link))
            static_cast<XTrigger_CameraBase*>(link)->SetForced(on);
}

XTrigger_CameraBase* XTrigger_CameraBase::FirstLinked(const KWClassRecord* record) const
{
    return static_cast<XTrigger_CameraBase*>(FindLinkOfClass(record, nullptr));
}

void XTrigger_CameraBase::FindMarker()
{
    // The point is copied once and kept until Init clears it, so later movement of the marker is
    // not followed. If no link qualifies, the next call searches again.
    if (!UsesSegment() || m_HasMarker) return;
    for (int32_t i = 0; i < kLinkCount; ++i) {
        // Only the category is tested, not the class, so a linked trigger outside the camera
        // family can also give the point.
        if (const KWTrigger* link = GetLink(i); IsSameCategory(link)) {
            m_MarkerPoint = link->m_Position;
            m_HasMarker = 1;
            return;
        }
    }
}

namespace {

float SegmentDistanceSquared(const KWVector& point, const KWVector& start, const KWVector& end)
{
    KWVector start3 = start, end3 = end, point3 = point;
    start3.w = end3.w = point3.w = 0.0f;
    KWVector closest;
    // KWSegment takes a start and an offset, not two end points.
    KWSegment(start3, end3 - start3).ClosestPoint(point3, &closest);
    const KWVector d = point3 - closest;
    return Dot3(d, d);
}

}  // namespace

float XTrigger_CameraBase::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    if (m_HasMarker) return SegmentDistanceSquared(point, m_Position, m_MarkerPoint);
    return XTrigger::DistanceSquaredTo(point, useDelegate);
}

XItemHandler_Camera* XTrigger_CameraBase::Camera()
{
    XItemHandler_Camera* camera = g_CameraHandler;
    // A non-null result also guarantees that the subject item exists, which SubjectDistanceSquared
    // relies on.
    return camera && g_CameraSubject.m_pItem && g_CameraSubject.m_pItem->m_pHandler ? camera : nullptr;
}

float XTrigger_CameraBase::SubjectDistanceSquared() const
{
    const KWVector& at = g_CameraSubject.m_pItem->m_Position;
    if (UsesSegment() && m_HasMarker) return SegmentDistanceSquared(at, m_Position, m_MarkerPoint);
    const float dx = at.x - m_Position.x, dy = at.y - m_Position.y, dz = at.z - m_Position.z;
    return dx * dx + dy * dy + dz * dz;
}

bool XTrigger_CameraBase::IsEntered(float distanceSq) const
{
    const float enter = GetEnterRadius();
    return distanceSq <= enter * enter;
}

bool XTrigger_CameraBase::IsLeft(float distanceSq) const
{
    const float enter = GetEnterRadius(), exit = GetExitRadius();
    // The gap between the radii stops flicker at the edge: with enter 5 and exit 8, a subject at 6
    // neither enters nor leaves. If exit is 0 or not above enter, this never reports leaving, and
    // the trigger stays forced until something else turns it off.
    return exit > 0.0f && enter < exit && distanceSq > exit * exit;
}

uint32_t XTrigger_CameraBase::UpdateRange(int32_t band, float distanceSq)
{
    if (m_Forced) return ProcessKind();
    return XTrigger::UpdateRange(band, distanceSq);
}

uint32_t XTrigger_CameraBase::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // With both bits set the off call runs last, so it decides the final state.
    if (message & MSG_ON) SetForced(true);
    if (message & MSG_OFF) SetForced(false);
    return kNothing;
}
