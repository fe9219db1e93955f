/*
 * Drives a guard through the phases raising, holding and lowering. Enter starts the raise, and the
 * animation-end event moves raising on to holding and lowering on to finished. In between,
 * UpdateState picks each frame between the two holding phases and lowering, and Act requests the
 * matching animation. Whether the holding guard turns depends on the path result that Think leaves
 * in m_ClearPath.
 */
#include "Code/Game/ai/AI_Defend.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMesh.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"

#include <numbers>

void AI_Defend::Setup(XItemHandler_AI_Character* owner, HashCode raise, HashCode lower, HashCode hold,
                      float enterDistance, float stayDistance, HashCode turnHold)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Raise = raise;
    m_Lower = lower;
    m_Hold = hold;
    m_TurnHold = turnHold;
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
}

uint8_t AI_Defend::GetBasePriority()
{
    // An active guard keeps its priority until lowering has ended, so a lost target leads to the
    // lowering animation and doesn't cut the state off.
    if (m_Active && !m_Finished) return kPriority;
    if (!m_pOwner || !m_pOwner->GetTarget() || m_pOwner->GetDistanceSquaredToTarget() > m_EnterDistanceSq ||
        !m_pOwner->m_TargetVisible)
        return kNotEligible;
    return kPriority;
}

void AI_Defend::Think()
{
    // Cleared first, so each early return counts as a blocked way; the result then stands until
    // the next Think, and UpdateState may read one that is some frames old.
    m_ClearPath = 0;
    XItem* target = m_pOwner->GetTarget();
    XItem* item = m_pOwner->GetItem();
    if (!target || !item || !m_pOwner->IsOnPlayerMesh()) return;
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    if (!mesh) return;
    KWVector reached{0, 0, 0, 0};
    m_ClearPath = mesh->TraceMove(item->m_Position, target->m_Position, &reached, m_pOwner->m_Triangle, nullptr,
                                  m_pOwner->m_IgnoresRegion != 0)
                      ? 1
                      : 0;
}

void AI_Defend::Enter()
{
    AI_Controller::Enter();
    m_Phase = kRaising;
    m_pOwner->ForceChannelAnimation(m_Raise, kMainChannel);
    m_pOwner->SetPhysicsFlag4(true);
}

bool AI_Defend::TurningApplies()
{
    if (!m_TurnHold || !m_pOwner->GetTarget() || !m_pOwner->IsOnPlayerMesh() || !m_ClearPath) return false;
    const bool recovering = g_PlayerHandler && g_PlayerHandler->m_InvulnerabilityTimer > 0.001f;
    // While the player's invulnerability timer runs, the guard turns only at a squared distance
    // above 2, about 1.41 units.
    return !recovering || m_pOwner->GetDistanceSquaredToTarget() > 2.0f;
}

void AI_Defend::UpdateState()
{
    // Raising and lowering are left through the animation-end event, so a target that comes back
    // during lowering doesn't stop it.
    if (m_Phase != kHolding && m_Phase != kHoldingTurning) return;
    if (m_pOwner->GetTarget() && m_pOwner->GetDistanceSquaredToTarget() <= m_StayDistanceSq &&
        m_pOwner->m_TargetVisible)
        m_Phase = TurningApplies() ? kHoldingTurning : kHolding;
    else
        m_Phase = kLowering;
}

void AI_Defend::Act()
{
    switch (m_Phase) {
    case kRaising:
        RequestAnimation(m_Raise);
        break;
    case kLowering:
        RequestAnimation(m_Lower);
        break;
    case kHolding:
        m_pOwner->RunRecordHitTests();
        RequestAnimation(m_Hold);
        break;
    case kHoldingTurning:
        m_pOwner->RunRecordHitTests();
        RequestAnimation(m_TurnHold);
        if (!m_pOwner->m_AnimFlags[0]) {
            XItem* item = m_pOwner->GetItem();
            // A quarter turn per 60 frame-factor units: at factor 1 the limit is about 0.026
            // radians, or 1.5 degrees, an update.
            const float limit = std::numbers::pi_v<float> / 2 * g_FrameRate.frameFactor / 60.0f;
            const float e = m_pOwner->GetAngleToTarget();
            if (item) m_pOwner->SetHeading(item->m_Rotation.y + AI_TurnStep(e, limit));
        }
        break;
    default:
        break;
    }
}

uint32_t AI_Defend::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (!record || XItemHandlerEvent(record).Id() != XItemHandler_AI_Character::kEventAnimEnd) return 0;
    if (m_Phase == kRaising) {
        m_Phase = kHolding;
    } else if (m_Phase == kLowering) {
        m_Phase = kNone;
        // From here the enter conditions decide again: if they hold and the state still wins
        // without a cooldown, the list restarts it with a new raise.
        m_Finished = 1;
    }
    return 0;
}

void AI_Defend::Exit()
{
    AI_Controller::Exit();
    // Clearing the flag here also covers a guard that a higher priority interrupts before it is
    // lowered.
    m_pOwner->SetPhysicsFlag4(false);
}
