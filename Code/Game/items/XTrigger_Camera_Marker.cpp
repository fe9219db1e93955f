/*
 * Steers the follow camera while the subject is in range. ProcessKind sets m_Forced on entry,
 * sends a fresh heading each time it runs while forced, and on leaving sends one last call with
 * heading -1 and no path.
 */
#include "Code/Game/items/XTrigger_Camera_Marker.h"

#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"

#include <cmath>
#include <numbers>

const KWClassRecord XTrigger_Camera_Marker::s_Class = {&XTrigger::s_Class, "XTrigger_Camera_Marker",
                                                       int32_t(sizeof(XTrigger_Camera_Marker)),
                                                       &XTrigger_Camera_Marker::Create, nullptr};

void* XTrigger_Camera_Marker::Create() { return CreateOf<XTrigger_Camera_Marker>(); }

float XTrigger_Camera_Marker::HeadingFor(const KWVector& view) const
{
    constexpr float pi = std::numbers::pi_v<float>;
    const bool away = (Flags() & FLAG_FACE_AWAY) && Dot3(view, m_Facing) >= 0.0f;
    // The added whole turn leaves the direction unchanged but lifts small negative rotations above
    // 0: a rotation of -1 gives about 5.28, which cannot be confused with the -1 sent on leaving.
    const float h = m_Rotation.y + (away ? 3.0f : 2.0f) * pi;
    const float spread = GetParameter(3);
    if (!(spread > 0.0f)) return h;
    const float s = spread * (pi / 180.0f);
    const auto along = [&view](float heading) {
        return std::fabs(std::sin(heading) * view.x + std::cos(heading) * view.z);
    };
    // The absolute value makes a heading and its opposite score alike. With h pointing along +Z, a
    // spread of 30 degrees and view (0.5, 0, 0.87), h + s scores about 1 and h - s about 0.5, so h
    // + s is returned. A tie gives h - s.
    return along(h + s) > along(h - s) ? h + s : h - s;
}

uint32_t XTrigger_Camera_Marker::ProcessKind()
{
    XItemHandler_Camera* camera = Camera();
    // An enter radius of 0 returns here even when the marker is forced, so such a marker does no
    // steering.
    if (!camera || !(GetEnterRadius() > 0.0f)) return kNothing;
    FindMarker();
    const float d2 = SubjectDistanceSquared();
    if (!m_Forced && IsEntered(d2)) SetForced(true);
    if (!m_Forced) return kNothing;
    if (IsLeft(d2)) {
        SetForced(false);
        camera->SetFollowPath(-1.0f, false, false, false, kNoPath);
        return kNothing;
    }
    KWVector view = g_CameraState.m_Position - g_CameraState.m_Target;
    view.w = 0.0f;
    Vec3Normalize(&view, &view);
    camera->SetFollowPath(HeadingFor(view), (Flags() & FLAG_GUIDE_A) != 0, (Flags() & FLAG_GUIDE_B) != 0,
                          (Flags() & FLAG_GUIDE_C) != 0, m_Parameters[4]);
    return kNothing;
}
