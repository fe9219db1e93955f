/*
 * Turns a row of the projectile-kind table into a launched projectile. The row picks the handler
 * class and supplies the flight values, while the owner's locators or heading give start and
 * direction. Direction is adjusted for level flight and spread before Launch; homing and lob are
 * set up afterwards, on the launched item, and need a target. Failures return before anything is
 * launched.
 */
#include "Code/Game/player/FireProjectile.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_HomingProjectile.h"
#include "Code/Game/items/XItemHandler_Mine.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/XProjectileKindTable.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kGravity = 9.8f;
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kLocatorFlags = 8;
// Spreads beyond half a turn either way mean nothing more; the bound also keeps the draw's
// range (2s + 1) from overflowing.
constexpr int32_t kMaxSpread = 180;
// The watch-bot's kind code: homing shots aim at its centre, not above it.
constexpr uint8_t kWatchBotKind = 87;

// Leaves the output untouched on failure, so the caller's default stays in force.
bool LocatorAt(XItem* owner, HashCode id, KWVector& out)
{
    KWLocatorRecord record{};
    if (owner->GetLocator(id, &record, kLocatorFlags, nullptr) == 0) return false;
    out = record.m_Position;
    return true;
}

// Linear search by sound id, used to avoid adding a sound the new projectile already has.
bool HeldSound(const XSoundEmitter& sounds, HashCode id)
{
    for (int32_t i = 0; i < sounds.GetRecordCount(); ++i)
        if (sounds.GetRecord(i)->m_Id == id) return true;
    return false;
}

}  // namespace

bool FireProjectile(XItem* owner, HashCode kind, uint16_t sequence, HashCode startLocator, HashCode aimLocator,
                    float speed, XItem* target)
{
    XProjectileKindRow row{};
    if (!owner || !XProjectileKindTable::Find(kind, row)) return false;

    const float heading = owner->m_Rotation.y;
    KWVector direction{std::sin(heading), 0, std::cos(heading), 0};
    KWVector start = owner->m_Position;
    KWVector aim{};
    // The start locator overwrites the owner's position as soon as it is found, even if the aim
    // locator is then missing; in that case the heading direction stays.
    if (LocatorAt(owner, startLocator, start) && aimLocator != 0 && LocatorAt(owner, aimLocator, aim))
        direction = aim - start;
    // Taken before the spread is applied, so the model's yaw follows the unspread line.
    const KWVector rotation{0, std::atan2(direction.x, direction.z), 0, 0};

    // Homing wins over mine when a row has both flags.
    const KWClassRecord* handlerClass = (row.m_Flags & XProjectileKindRow::FLAG_HOMING)
                                            ? &XItemHandler_HomingProjectile::s_Class
                                        : (row.m_Flags & XProjectileKindRow::FLAG_MINE)
                                            ? &XItemHandler_Mine::s_Class
                                            : &XItemHandler_Projectile::s_Class;
    XItem* item = XItemHandler_Projectile::Create(row.m_File, row.m_Entity, handlerClass,
                                                  &XItemPhysics_Projectile::s_Class);
    if (!item) return false;
    auto* handler = static_cast<XItemHandler_Projectile*>(item->m_pHandler);

    const uint32_t hitTestFlags = (row.m_Flags & XProjectileKindRow::FLAG_WIDE_HITS) ? 0x202000u : 0x2000u;
    if (row.m_Flags & XProjectileKindRow::FLAG_LEVEL) direction.y = 0.0f;
    // A caller passes 0 or less to get the row's own speed.
    if (speed <= 0.001f) speed = row.m_Speed;

    const int32_t spread = std::clamp(row.m_Spread, 0, kMaxSpread);
    if (spread != 0) {
        // A spread of 10 draws from 21 values, 0 to 20, and shifts them to -10 to 10 whole
        // degrees.
        const int32_t turn = int32_t(g_Random.Next() % uint32_t(2 * spread + 1)) - spread;
        const float angle = std::atan2(direction.x, direction.z) + float(turn) * kDegrees;
        // Keeping the horizontal length while turning leaves the climb or dive angle as it was.
        const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        direction.x = std::sin(angle) * horizontal;
        direction.z = std::cos(angle) * horizontal;
    }

    const float gravity = (row.m_Flags & XProjectileKindRow::FLAG_GRAVITY) ? kGravity : 0.0f;
    handler->Launch(start, direction, speed, rotation, owner, sequence, row.m_Lifetime, row.m_Radius, 0,
                    row.m_PrimaryExplosion, XItemHandler_Projectile::kNoExplosion, gravity, hitTestFlags,
                    {0, 0, 0, 0});

    // Both 0 and 0xFFFFFFFF mean the row has no sound.
    if (row.m_Sound != 0 && row.m_Sound != 0xFFFFFFFFu && !HeldSound(handler->m_Sounds, row.m_Sound))
        handler->m_Sounds.AddSound(row.m_Sound, item->m_Position, 100);

    // A homing or lob kind without a target keeps its plain launch and still counts as fired.
    if (!target) return true;
    if (row.m_Flags & XProjectileKindRow::FLAG_HOMING) {
        const float aimHeight = target->GetKind() == kWatchBotKind ? 0.0f : 1.0f;
        static_cast<XItemHandler_HomingProjectile*>(handler)->SetTarget(target, row.m_TurnRate * kDegrees,
                                                                         row.m_HomingDelay, aimHeight);
    } else if (row.m_Flags & XProjectileKindRow::FLAG_LOB) {
        // A lob gets gravity here even when its row lacks the gravity flag, and homing takes
        // precedence over it.
        auto* physics = static_cast<XItemPhysics_Projectile*>(item->m_pPhysics);
        physics->m_Gravity = kGravity;
        physics->AimAt(start, target->m_Position, row.m_LobClearance, row.m_LobSpread);
    }
    return true;
}
