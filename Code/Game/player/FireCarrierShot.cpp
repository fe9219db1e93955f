/*
 * Fires one ray-cast shot from the owner's muzzle, using the shared ScrapShot helpers. The
 * direction is settled first, then the shot is created, launched and given its ray. A missing
 * muzzle is found before creation, so that failure leaves no unlaunched shot behind.
 */
#include "Code/Game/player/FireCarrierShot.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Code/Game/items/XTrigger_Camera.h"
#include "Code/Game/player/ScrapShotLaunch.h"
#include "Code/Game/player/XCameraState.h"

namespace {

constexpr HashCode kEntity = 0x040001BC;
// How far along the camera's line of sight the shot aims without a target.
constexpr float kSightDistance = 10000.0f;
constexpr float kReach = 600.0f;

}  // namespace

XItem* FireCarrierShot(XItem* owner, uint16_t sequence, XItem* target)
{
    KWVector start{};
    if (!ScrapShot::Marker(owner, ScrapShot::kMuzzle, start)) return nullptr;
    KWVector direction{};
    if (target) {
        direction = ScrapShot::ToTarget(start, target);
    } else {
        KWVector focus{};
        XTrigger_Camera::GetFocusPoint(&focus);
        const KWVector eye = g_CameraState.m_Position;
        // The camera sits away from the muzzle, so a far point on its sight line is found first
        // and the shot is then aimed from the muzzle at that point, which makes both lines
        // converge.
        const KWVector sight = eye + NormaliseIfLonger4(focus - eye, 0.00001f) * kSightDistance;
        direction = NormaliseIfLonger4(sight - start, 0.00001f);
    }
    XItem* shot = ScrapShot::Create(kEntity, &XItemHandler_ProjectileRaycast::s_Class, true);
    if (!shot) return nullptr;
    ScrapShot::Launch(shot, owner, start, direction * 30.0f, 30.0f, 2.0f, 0.5f, 0x100000u, sequence);
    static_cast<XItemHandler*>(shot->m_pHandler)->m_HandlerFlags |= XItemHandler::FLAG_NO_SHAKE;
    static_cast<XItemPhysics_ProjectileRayCast*>(shot->m_pPhysics)->CastShot(start, start + direction * kReach);
    return shot;
}
