/*
 * SetTarget gives the boss an errand, and Update carries it out in two stages split by the arrived
 * flag: walking to the path point, then turning to the wanted heading. When the heading is within
 * tolerance the boss is told it has arrived, at the machine or at a cannon.
 */
#include "Code/Game/ai/AI_SewerBoss.h"

#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Code/Game/items/XPath.h"

#include <algorithm>
#include <cmath>

void AI_SewerBoss::Setup(XItemHandler_BossSewer* owner)
{
    m_pOwner = owner;
    m_pBoss = owner;
    SetTarget(-1, nullptr);
}

void AI_SewerBoss::SetTarget(int32_t target, XTrigger_BossSewerCanon* trigger)
{
    m_Target = target;
    m_pTargetTrigger = trigger;
    // Cleared so that the new target is walked to before any turning.
    m_Arrived = 0;
}

uint8_t AI_SewerBoss::GetBasePriority()
{
    if (!m_pBoss) return kNotEligible;
    // Tested before the target, so a boss without health gets the top priority even with no
    // errand.
    if (m_pBoss->m_HealthByte == 0) return kDeadPriority;
    if (m_Target == -1 || m_pBoss->m_WasHit) return kNotEligible;
    return kPriority;
}

void AI_SewerBoss::Update()
{
    XItemHandler_BossSewer* boss = m_pBoss;
    XItem* item = boss ? boss->GetItem() : nullptr;
    if (!item || m_Target == -1) return;
    const XPathPoint* point = boss->m_Path.GetPointRecord(m_Target);
    if (!point) {
        // A target with no path point is dropped, which makes the state ineligible.
        m_Target = -1;
        return;
    }
    // The flag stays set until the next SetTarget, so drifting out of the radius while turning
    // does not restart the walk.
    if (!m_Arrived && boss->m_Path.IsWithinPointRadius(item->m_Position, m_Target)) m_Arrived = 1;
    const float dx = point->x - item->m_Position.x, dz = point->z - item->m_Position.z;
    if (!m_Arrived) {
        boss->m_DesiredHeading = std::atan2(dx, dz);
        // Squared distance over four: full speed from 2 units outwards, 0.25 at 1 unit.
        boss->MoveForward(std::clamp((dx * dx + dz * dz) * 0.25f, 0.0f, 1.0f), -1.0f);
        return;
    }
    const float rate = boss->m_DefaultTurnRate;
    const bool atMachine = m_Target == 0;
    float tolerance = kCannonTolerance;
    if (atMachine) {
        boss->m_DesiredHeading = std::atan2(dx, dz);
        boss->MoveForward(0.0f, -1.0f);
        tolerance = kMachineTolerance;
    } else if (m_pTargetTrigger) {
        boss->m_DesiredHeading = m_pTargetTrigger->m_Rotation.y;
    }
    const float e = AngleDelta(item->m_Rotation.y, boss->m_DesiredHeading);
    if (boss->NeedsTurnOnSpot(e)) {
        boss->TurnOnSpot(e, rate, XItemHandler_AI_Character::kTurnAnim);
        return;
    }
    if (std::fabs(e) > 0.001f) {
        // The turn rate is per second: at pi and a frame factor of 1, the limit is 3 degrees a
        // frame.
        const float limit = rate * g_FrameRate.frameFactor / 60.0f;
        boss->SetHeading(item->m_Rotation.y + std::clamp(e, -limit, limit));
    }
    if (std::fabs(AngleDelta(item->m_Rotation.y, boss->m_DesiredHeading)) >= tolerance) return;
    if (atMachine)
        boss->ArriveAtMachine();
    else
        boss->ArriveAtCanon();
}
