#include "Code/Game/player/FireScrapShot.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_ProjectileHomingScrap.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemHandler_ProjectileRicochet.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Code/Game/player/ScrapShotLaunch.h"

namespace {

struct ScrapShotKind {
    HashCode entity;
    const KWClassRecord* handlerClass;
    bool rayCast;
    float speed, lifetime, radius;
    uint32_t hitTestFlags;
    bool aimsAtTarget;  // the lock-on target gives the line (the homing shot finds its own)
};

bool FindKind(uint8_t kind, ScrapShotKind& out)
{
    switch (kind) {
    case kScrapShotUpgrade0:
        out = {0x04000287, &XItemHandler_ProjectileRaycast::s_Class, true, 30.0f, 0.5f, 0.25f, 0x140000u, true};
        return true;
    case kScrapShotHoming:
        out = {0x04000288, &XItemHandler_ProjectileHomingScrap::s_Class, false, 10.0f, 1.0f, 0.25f, 0x100002u, false};
        return true;
    case kScrapShotRicochet:
        out = {0x04000289, &XItemHandler_ProjectileRicochet::s_Class, false, 20.0f, 1.0f, 0.22f, 0x100002u, true};
        return true;
    case kScrapShotPlain:
        out = {0x040001BC, &XItemHandler_ProjectileRaycast::s_Class, true, 30.0f, 0.5f, 0.25f, 0x100002u, true};
        return true;
    default: return false;
    }
}

// How far behind the muzzle an uncarried ray-cast shot's ray starts, and how far it reaches.
constexpr float kRayBehind = 0.5f, kRayReach = 30.0f;

}  // namespace

XItem* FireScrapShot(XItem* owner, uint32_t sequence, XItem* target, uint8_t carried, uint8_t kind)
{
    ScrapShotKind row{};
    if (!FindKind(kind, row)) return nullptr;
    // The plain shot of a carried gun flies along the barrel whatever is locked on.
    if (!row.aimsAtTarget || (kind == kScrapShotPlain && carried)) target = nullptr;
    // The markers first: a shot made without them would be left unlaunched in the world.
    KWVector start{}, direction{};
    if (!ScrapShot::Line(owner, target, carried != 0, start, direction)) return nullptr;
    XItem* shot = ScrapShot::Create(row.entity, row.handlerClass, row.rayCast);
    if (!shot) return nullptr;
    ScrapShot::Launch(shot, owner, start, direction * 30.0f, row.speed, row.lifetime, row.radius, row.hitTestFlags,
                      uint16_t(sequence));
    if (row.rayCast) {
        const KWVector from = carried ? start : start - direction * kRayBehind;
        static_cast<XItemPhysics_ProjectileRayCast*>(shot->m_pPhysics)->CastShot(from, start + direction * kRayReach);
    }
    return shot;
}
