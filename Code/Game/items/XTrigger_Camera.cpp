/*
 * Lets a map trigger take over the camera while the subject is inside it. ProcessKind checks entry
 * and exit and calls SetForced, which applies the mode, records the owner on the camera and counts
 * the holders in m_ControlCounter. Triggers that IsInControl treats as sharing the camera raise
 * that count instead of starting over, and the camera goes back to follow mode when the last of
 * them leaves. A linked values trigger is forced and released along with it.
 */
#include "Code/Game/items/XTrigger_Camera.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Camera_Marker.h"
#include "Code/Game/items/XTrigger_Camera_Values.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"

#include <cmath>
#include <numbers>

const KWClassRecord XTrigger_Camera::s_Class = {&XTrigger::s_Class, "XTrigger_Camera", int32_t(sizeof(XTrigger_Camera)),
                                                &XTrigger_Camera::Create, nullptr};

void* XTrigger_Camera::Create() { return CreateOf<XTrigger_Camera>(); }

void XTrigger_Camera::GetFocusPoint(KWVector* out) { *out = g_CameraState.m_Target; }

void XTrigger_Camera::ForceValues(bool on) const
{
    if (XTrigger_CameraBase* values = FirstLinked(&XTrigger_Camera_Values::s_Class)) values->SetForced(on);
}

void XTrigger_Camera::TakeControl(XItemHandler_Camera& camera)
{
    // In these two modes the marker is recorded as the owner, so triggers linked to the same
    // marker share control.
    const bool byMarker = GetMode() == MODE_FIXED || GetMode() == MODE_LOOK;
    camera.m_pOwnerTrigger = byMarker ? FirstLinked(&XTrigger_Camera_Marker::s_Class) : this;
}

bool XTrigger_Camera::IsInControl(const XItemHandler_Camera& camera) const
{
    if (camera.m_Mode != GetMode()) return false;
    const KWTrigger* owner = camera.m_pOwnerTrigger;
    switch (GetMode()) {
    case MODE_FIXED:
    case MODE_LOOK: return owner == FirstLinked(&XTrigger_Camera_Marker::s_Class);
    // Spline triggers share control by path, whatever the recorded owner is.
    case MODE_SPLINE: return camera.GetSplinePathId() == m_Parameters[1];
    default: break;
    }
    // Two linked camera triggers count as one holder group, whichever of them has the link: this
    // test covers a link to the owner, the one below a link from it.
    if (owner == this || (owner && FirstLinked(&s_Class) == owner)) return true;
    // The owner is a camera trigger whose own first linked camera trigger is this one.
    return IsKindOf(owner, &s_Class) && static_cast<const XTrigger_Camera*>(owner)->FirstLinked(&s_Class) == this;
}

void XTrigger_Camera::Apply(XItemHandler_Camera& camera)
{
    const bool transient = Transient();
    const XTrigger_CameraBase* marker = FirstLinked(&XTrigger_Camera_Marker::s_Class);
    switch (GetMode()) {
    case MODE_FIXED:
        camera.SetMode(MODE_FIXED, transient, Transition());
        if (marker) {
            camera.SetPosition(marker->m_Position, transient);
            camera.SetTarget(m_Position, transient);
        }
        break;
    case MODE_FOLLOW:
        camera.SetMode(MODE_FOLLOW, transient, Transition());
        if (marker) {
            const float dx = m_Position.x - marker->m_Position.x, dz = m_Position.z - marker->m_Position.z;
            // The angle points from the marker to the trigger. Adding a full turn keeps it
            // positive, apart from the -1 that Release passes: with dx = -10 and dz = 0, -1.57
            // becomes about 4.71.
            camera.SetFollowPath(std::atan2(dx, dz) + 2.0f * std::numbers::pi_v<float>, false, false, false, kNoPath);
        }
        break;
    case MODE_LOOK:
        camera.SetMode(MODE_LOOK, transient, Transition());
        if (marker) {
            KWVector at = marker->m_Position;
            // Each flag swaps the marker's coordinates for the camera's present ones, so the
            // camera stays put on those axes.
            if (Flags() & FLAG_KEEP_HEIGHT) at.y = g_CameraState.m_Position.y;
            if (Flags() & FLAG_KEEP_XZ) at.x = g_CameraState.m_Position.x, at.z = g_CameraState.m_Position.z;
            camera.SetPosition(at, transient);
        }
        break;
    case MODE_SPLINE:
        // A camera already on this path is left alone, so applying again does not restart its run.
        if (camera.GetSplinePathId() == m_Parameters[1] && camera.m_Mode == MODE_SPLINE) break;
        camera.SetMode(MODE_SPLINE, transient, Transition());
        camera.SetModeDistance(GetParameter(6));
        camera.SetSplinePath(g_GameItemEnv.m_PathManager.FindPath(m_Parameters[1]), int32_t(GetParameter(7)),
                             (Flags() & FLAG_CHOOSE_DIRECTION) != 0, (Flags() & FLAG_LOOK_AHEAD) != 0,
                             (Flags() & FLAG_ROLL) != 0, (Flags() & FLAG_START_TANGENT) != 0, transient);
        break;
    default: camera.SetMode(GetMode(), transient, Transition()); break;
    }
}

void XTrigger_Camera::Release(XItemHandler_Camera& camera)
{
    const bool transient = (Flags() & FLAG_RELEASE_TRANSIENT) != 0;
    camera.SetFollowPath(-1.0f, false, false, false, kNoPath);
    camera.SetSplinePath(nullptr, 0, false, false, false, false, transient);
    camera.m_pOwnerTrigger = nullptr;
    camera.SetMode(MODE_FOLLOW, transient, Transition());
}

void XTrigger_Camera::SetForced(bool on)
{
    XItemHandler_Camera* camera = g_CameraHandler;
    if (!camera) return;
    if (on) {
        // Forced but no longer in control means another trigger took the camera, so the call goes
        // on and takes it back.
        if (m_Forced && IsInControl(*camera)) return;
        m_Forced = 1;
        Apply(*camera);
        TakeControl(*camera);
        ++camera->m_ControlCounter;
        return;
    }
    if (!m_Forced) return;
    m_Forced = 0;
    bool stillHeld = false;
    // Only a trigger still in control may lower the count. If another one has taken over, the
    // camera is left to it and just this trigger's values are released.
    if (IsInControl(*camera)) {
        // With two linked triggers the count is 2; the first to leave makes it 1 and the values
        // stay, the second makes it 0 and releases the camera.
        if (--camera->m_ControlCounter == 0) {
            camera->m_pOwnerTrigger = nullptr;
            Release(*camera);
        } else if (camera->m_ControlCounter > 0) {
            // Another camera trigger still holds the camera (and its values).
            stillHeld = true;
        }
    }
    if (!stillHeld) ForceValues(false);
    if (Flags() & kFlagOneShot) m_State |= STATE_DISABLED;
}

uint32_t XTrigger_Camera::ProcessKind()
{
    XItemHandler_Camera* camera = Camera();
    if (!camera) return kNothing;
    FindMarker();
    const float d2 = SubjectDistanceSquared();
    if (!m_Forced) {
        if (!IsEntered(d2)) return kNothing;
        // The links get their messages once per entry, since the forced state set below skips this
        // branch until the subject has left.
        for (int32_t i = 0; i < kLinkCount; ++i)
            if (const uint32_t message = GetLinkMessage(i); message != 0) SendMessageToLink(i, message);
        if (!IsInControl(*camera)) {
            ForceValues(true);
            TakeControl(*camera);
            // A new owner drops the count of the earlier holders; SetForced then raises it to 1. A
            // trigger that already shares control skips this and adds to the existing count.
            camera->m_ControlCounter = 0;
        }
        SetForced(true);
        return kNothing;
    }
    if (IsLeft(d2)) {
        // Leaving is tested first, so a trigger just left does not take the camera again below.
        SetForced(false);
    } else if (camera->m_ControlCounter == 0) {
        Apply(*camera);
        ForceValues(true);
        TakeControl(*camera);
        ++camera->m_ControlCounter;
    }
    return kNothing;
}
