/*
 * Fires the cannons of the sewer boss fight, for the player and for the boss. Activate sets the
 * firing mode and its two timers, Update runs them down, and item scripts follow the mode through
 * the conditions in HandleEvent. The shot itself leaves only on the fire event, which sends a
 * player cannon to a single straight slime shot and a boss cannon to FireBossVolley. Both kinds of
 * shot take their line from Aim, and the volleys keep their count on the boss, so its cannons
 * share it.
 */
#include "Code/Game/ai/XItemHandler_BossSewerCanon.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/ai/XItemHandler_SlimeProjectile.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_BossSewerCanon::s_Class = {&XItemHandler_Hittable::s_Class,
                                                            "XItemHandler_BossSewerCanon",
                                                            int32_t(sizeof(XItemHandler_BossSewerCanon)),
                                                            &XItemHandler_BossSewerCanon::Create, nullptr};

void* XItemHandler_BossSewerCanon::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossSewerCanon));
    return mem ? new (mem) XItemHandler_BossSewerCanon() : nullptr;
}

int32_t XItemHandler_BossSewerCanon::Activate()
{
    // A call during firing must not touch the timers, or repeated messages would keep extending
    // the shot.
    if (canonState != CANON_FIRING) {
        canonState = CANON_FIRING;
        m_FireTime = 5.0f;
        m_HoldTime = 1.3f;
    }
    return CANON_FIRING;
}

bool XItemHandler_BossSewerCanon::Update()
{
    XItem* item = GetItem();
    // With a killed or absent item, the contact probe is skipped and only the plain handler update
    // runs.
    const bool result = item && !item->IsKilled() ? XItemHandler_Hittable::Update() : XItemHandler::Update();
    // A frame factor of 1 stands for a sixtieth of a second, so the 5 second fire time lasts about
    // 300 such frames and the 1.3 second hold about 78.
    const float seconds = g_FrameRate.frameFactor / 60.0f;
    if (m_FireTime > 0.0f) {
        m_FireTime -= seconds;
        // Reached only on the update where the time runs out. A boss cannon is left in the firing
        // mode here and needs Deactivate or another change of mode to leave it.
        if (m_FireTime <= 0.0f && m_IsPlayerCanon && canonState == CANON_FIRING) canonState = CANON_ARMED;
    }
    if (m_HoldTime > 0.0f) m_HoldTime -= seconds;
    return result;
}

bool XItemHandler_BossSewerCanon::OnHit()
{
    if (!m_IsPlayerCanon || !g_PlayerItem) return false;
    if (m_HitTest.m_pAttacker != g_PlayerItem && m_HitTest.m_pIgnored != g_PlayerItem) return false;
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    if (!IsKindOf(trigger, &XTrigger_BossSewerCanon::s_Class)) return false;
    // Without a manager the message goes straight to the trigger, so the hit still counts.
    if (trigger->m_pManager)
        trigger->m_pManager->SendMessage(trigger, KWTrigger::MSG_ON, nullptr);
    else
        trigger->ReceiveMessage(KWTrigger::MSG_ON, nullptr);
    return true;
}

int XItemHandler_BossSewerCanon::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventFire) {
        if (m_IsPlayerCanon)
            FireSlimeShot(false, true);
        else
            FireBossVolley();
        return 0;
    }
    if (e.Id() == kEventCondition) {
        switch (e.Arg(0)) {
        // An answer of 1 keeps the script waiting and 0 lets it go on. An armed cannon answers 0
        // to condition 7 and 1 to condition 8; a boss cannon answers 0 to condition 9 at any time.
        case 7: return canonState != CANON_ARMED ? 1 : 0;
        case 8: return canonState != CANON_FIRING ? 1 : 0;
        case 9: return m_IsPlayerCanon && m_HoldTime > 0.0f ? 1 : 0;
        default: break;
        }
    }
    return XItemHandler_Hittable::HandleEvent(record, value, trigger);
}

XItemHandler_BossSewer* XItemHandler_BossSewerCanon::GetBoss() const
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    if (!IsKindOf(trigger, &XTrigger_BossSewerCanon::s_Class)) return nullptr;
    XItemHandler* handler = static_cast<XTrigger_BossSewerCanon*>(trigger)->GetTargetHandler();
    return IsKindOf(handler, &XItemHandler_BossSewer::s_Class) ? static_cast<XItemHandler_BossSewer*>(handler)
                                                                : nullptr;
}

void XItemHandler_BossSewerCanon::FireBossVolley()
{
    XItemHandler_BossSewer* boss = GetBoss();
    if (!boss) return;
    const bool crowd = g_AIManager.GetCharacterCount() >= kCrowd;
    // The count goes up once per slime volley, whether one or two shots leave. Six slime volleys
    // in a row bring it to 6, so the seventh is a monster shot unless there is a crowd. It also
    // grows during a crowd, which can make the first volley afterwards a monster shot.
    if (!crowd && (g_Random.Next() % 4 == 0 || boss->m_MonsterShotCount > 5)) {
        FireMonsterShot();
        boss->m_MonsterShotCount = 0;
        return;
    }
    FireSlimeShot(true, false);
    if (g_Random.Next() & 1) FireSlimeShot(true, false);
    ++boss->m_MonsterShotCount;
}

bool XItemHandler_BossSewerCanon::Aim(bool spread, KWVector& breech, KWVector& direction) const
{
    XItem* item = GetItem();
    KWLocatorRecord a{}, b{};
    // On failure neither output is written, so callers must not use them.
    if (!item || !item->GetLocator(kBreech, &a, 0, nullptr) || !item->GetLocator(kMuzzle, &b, 0, nullptr))
        return false;
    breech = a.m_Position;
    direction = b.m_Position - a.m_Position;
    if (!spread) return true;
    // The spread is 16 degrees wide and centred on the barrel: a random value of 0.5 keeps the
    // heading, and 0 turns it by -8 degrees.
    const float heading =
        WrapAngle(std::atan2(direction.x, direction.z) + g_Random.NextFloat() * kSpread - kSpread * 0.5f);
    const float h = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    // Only the heading turns; horizontal length and height are kept, so the slope of the shot
    // stays the same. With x 0 and z 2, a turn of -8 degrees gives about x -0.28 and z 1.98.
    direction = {std::sin(heading) * h, direction.y, std::cos(heading) * h, direction.w};
    return true;
}

bool XItemHandler_BossSewerCanon::FireSlimeShot(bool spread, bool forPlayer)
{
    KWVector breech{}, direction{};
    if (!Aim(spread, breech, direction)) return false;
    XItem* shot = XItemHandler_Projectile::Create(kShotFile, kSlimeEntity, &XItemHandler_SlimeProjectile::s_Class,
                                                  &XItemPhysics_Projectile::s_Class);
    if (!shot) return false;
    auto* handler = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
    // Taken from a shared counter after the shot exists, so a failed creation uses up no number.
    const uint16_t sequence = XAttackHitTest::s_Sequence++;
    if (forPlayer) {
        // This shot carries kCanonHitFlag, which the boss's OnHit demands. The boss cannons' shots
        // carry 0x40000 instead, which has no bit in common with 0x1000, so the boss ignores them.
        handler->Launch(breech, direction, 19.0f + g_Random.NextFloat(), {0, 0, 0, 0}, nullptr, sequence, 20.0f, 0.3f,
                        0, kShotExplosion, XItemHandler_Projectile::kNoExplosion, 26.0f,
                        XItemHandler_BossSewer::kCanonHitFlag, {0, 0, 0, 0});
        return true;
    }
    XItemHandler_BossSewer* boss = GetBoss();
    // Speed and range are drawn anew for each shot, so two slime shots of one volley differ in
    // more than their heading.
    const float speed = 19.0f + 2.0f * g_Random.NextFloat();
    const float range = 25.0f + 5.0f * g_Random.NextFloat();
    handler->Launch(breech, direction, speed, {0, 0, 0, 0}, boss ? boss->GetItem() : nullptr, sequence, 20.0f, 0.4f, 0,
                    kShotExplosion, XItemHandler_Projectile::kNoExplosion, range, 0x40000, {0, 0, 0, 0});
    return true;
}

bool XItemHandler_BossSewerCanon::FireMonsterShot()
{
    KWVector breech{}, direction{};
    if (!Aim(true, breech, direction)) return false;
    // The file is looked up with the same kind and variant that the handler receives below, so the
    // shot's file and the monster it lets out agree.
    const HashCode file = XTrigger_AI_Character::LookUpCharacterFile(kMonsterKind, kMonsterVariant);
    XItem* shot = XItemHandler_Projectile::Create(file, kMonsterEntity, &XItemHandler_MonsterProjectile::s_Class,
                                                  &XItemPhysics_Projectile::s_Class);
    if (!shot) return false;
    auto* handler = static_cast<XItemHandler_MonsterProjectile*>(shot->m_pHandler);
    // Set before Launch, so the projectile knows its monster before it starts to fly.
    handler->m_SpawnKind = kMonsterKind;
    handler->m_SpawnVariant = kMonsterVariant;
    XItemHandler_BossSewer* boss = GetBoss();
    handler->Launch(breech, direction, 20.5f, {0, 0, 0, 0}, boss ? boss->GetItem() : nullptr,
                    XAttackHitTest::s_Sequence++, 20.0f, 0.4f, 10, kShotExplosion,
                    XItemHandler_Projectile::kNoExplosion, 27.5f, 0x40000, {0, 0, 0, 0});
    return true;
}
