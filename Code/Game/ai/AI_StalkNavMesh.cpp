/*
 * Keeps the character watching its target from a distance, turning to face it and now and then
 * pouncing. UpdateState chooses the phase and Act plays it out, while OnEvent ends a pounce and
 * draws the wait before the next. The pounce timer is counted in Tick, and a pounce also depends
 * on a cooldown held by the AI manager.
 */
#include "Code/Game/ai/AI_StalkNavMesh.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kTurnAngle = 0.5235988f;     // 30 degrees
constexpr float kFacedAngle = 0.017453292f;  // 1 degree

}  // namespace

void AI_StalkNavMesh::Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance,
                            HashCode pounceAnimation, float pounceInterval)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
    m_PounceAnimation = pounceAnimation;
    m_PounceInterval = pounceInterval;
}

uint8_t AI_StalkNavMesh::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget() || !m_pOwner->IsOnPlayerMesh()) return kNotEligible;
    // A pounce under way is not cut short by distance or by the attack token, though losing the
    // target or the mesh still ends eligibility.
    if (m_Active && m_Phase == kPounce) return kPriority;
    // Steps aside so that an attack can be chosen.
    if (m_pOwner->HoldsAttackToken() && m_pOwner->CanStartAttack()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // With an enter distance of 8 and a stay distance of 10, the state starts at 8 or nearer and
    // lasts until 10, which avoids flicker at the edge.
    return (m_Active ? d < m_StayDistanceSq : d <= m_EnterDistanceSq) ? kPriority : kNotEligible;
}

bool AI_StalkNavMesh::Tick()
{
    const bool active = AI_Controller::Tick();
    m_PounceTimer -= g_FrameRate.frameFactor / 60.0f;
    return active;
}

void AI_StalkNavMesh::Enter()
{
    AI_Controller::Enter();
    m_Phase = kWatch;
}

// Turning starts beyond 30 degrees but stops only within 1, so small target movements do not set
// it off again. The cooldown is asked last, after the animation and the timer, so it is not used
// up by a pounce that could not happen.
void AI_StalkNavMesh::UpdateState()
{
    const float angle = std::fabs(m_pOwner->GetAngleToTarget());
    switch (m_Phase) {
    case kWatch:
        if (angle > kTurnAngle) m_Phase = kTurn;
        // Tested after the turn, so a due pounce wins (the cooldown entry is consumed).
        if (m_PounceAnimation && m_PounceTimer < 0.001f && g_AIManager.IsCooldownOver(kPounceCooldownKey))
            m_Phase = kTurnBeforePounce;
        break;
    case kTurn:
        if (angle < kFacedAngle) m_Phase = kWatch;
        break;
    case kTurnBeforePounce:
        // The pounce waits until the character faces the target within 1 degree.
        if (angle < kFacedAngle) {
            ForceAnimation(m_PounceAnimation);
            m_Phase = kPounce;
        }
        break;
    default:
        break;
    }
}

void AI_StalkNavMesh::Act()
{
    switch (m_Phase) {
    case kWatch:
        RequestAnimation(XItemHandler_AI_Character::kIdleAnim);
        break;
    case kTurn:
    case kTurnBeforePounce:
        if (const XItem* target = m_pOwner->GetTarget()) m_pOwner->SetDesiredHeadingTo(target->m_Position);
        m_pOwner->MoveForward(0.0f, std::numbers::pi_v<float> / 2);
        break;
    case kPounce:
        RequestAnimation(m_PounceAnimation);
        // Hits are tested on every update of the pounce, and in no other phase.
        m_pOwner->RunRecordHitTests();
        break;
    default:
        break;
    }
}

uint32_t AI_StalkNavMesh::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && m_Phase == kPounce && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd) {
        m_Phase = kWatch;
        // The draw adds -1.00 to 0.99 seconds: an interval of 3 gives 2.00 to 3.99. The cast to
        // signed comes before the subtraction so that low draws go negative.
        const float timer = m_PounceInterval + float(int32_t(g_Random.Next() % 200) - 100) * 0.01f;
        // At least one second passes between pounces: an interval of 1.5 with a draw of -1 gives
        // 0.5, raised to 1.
        m_PounceTimer = timer < 1.0f ? 1.0f : timer;
    }
    return 0;
}
