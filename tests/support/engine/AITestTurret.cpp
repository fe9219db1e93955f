/*
 * Implements a turret character for tests: it turns its own yaw towards the target yaw in limited
 * steps and measures the target's angle from that yaw, while its class record lets AIArena create
 * it like other characters.
 */
#include "tests/support/engine/AITestTurret.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>
#include <new>

namespace TestSupport {

const KWClassRecord AITestTurret::s_Class = {&XItemHandler_AI_Character::s_Class, "AITestTurret",
                                             int32_t(sizeof(AITestTurret)), &AITestTurret::Create, nullptr};

void* AITestTurret::Create()
{
    void* mem = MemAlloc(sizeof(AITestTurret));
    return mem ? new (mem) AITestTurret() : nullptr;
}

float AITestTurret::TurnAimTowardsTarget()
{
    const float step = AI_TurnStep(AngleDelta(m_TurretYaw, m_TargetYaw), kAimRate);
    m_TurretYaw += step;
    m_AimYaw = m_TurretYaw;
    return step;
}

float AITestTurret::GetAngleToTarget()
{
    const XItem* target = GetTarget();
    const XItem* item = GetItem();
    // Half a turn is the widest angle, so a missing target reads as directly behind, not as on
    // aim.
    if (!target || !item) return float(M_PI);
    // With x before z, yaw 0 faces +z and a target straight along +x lies at pi/2.
    return AngleDelta(m_TurretYaw,
                      std::atan2(target->m_Position.x - item->m_Position.x, target->m_Position.z - item->m_Position.z));
}

}  // namespace TestSupport
