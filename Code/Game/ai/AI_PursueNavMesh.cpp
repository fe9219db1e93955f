/*
 * Think gathers the facts (direct way, path found, triangles) and the other methods act on them:
 * GetBasePriority decides eligibility from the flags, UpdateState moves between the phases, and
 * Act turns the phase into movement or animation. Because Think also runs its search while the
 * state is inactive, a path can be ready before the state is entered. The path-done flag is the
 * signal from UpdateState back to Think that a new path is wanted.
 */
#include "Code/Game/ai/AI_PursueNavMesh.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMesh.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kFacedAngle = 0.017453292f;  // 1 degree
constexpr float kAboveGroundLimit = 1.0f;

}  // namespace

void AI_PursueNavMesh::Setup(XItemHandler_AI_Character* owner, float distance, HashCode approachAnimation,
                             float stopDistance)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_DistanceSq = distance * distance;
    m_ApproachAnimation = approachAnimation;
    m_StopDistance = stopDistance;
}

uint8_t AI_PursueNavMesh::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget() || m_pOwner->m_NavMesh != g_AIManager.m_PlayerNavMesh ||
        !m_pOwner->IsTargetReachable())
        return kNotEligible;
    // Both flags date from the last Think, so the state cannot start until a Think has found a
    // way.
    if (!m_Direct && !m_PathFound) return kNotEligible;
    float above = 0.0f;
    // A height of exactly 1 still passes, and so does a failed height query.
    if (m_pOwner->GetHeightAboveGround(&above) && above > kAboveGroundLimit) return 0;
    return kPriority;
}

void AI_PursueNavMesh::Think()
{
    XItem* target = m_pOwner->GetTarget();
    XItem* item = m_pOwner->GetItem();
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    if (!target || !item || !mesh || m_pOwner->m_NavMesh != g_AIManager.m_PlayerNavMesh) {
        // Clearing both flags makes the state ineligible until a later Think finds a way again.
        m_Direct = m_PathFound = 0;
        return;
    }
    // The triangle is brought up to date first, since the trace and the path search both start
    // from it.
    m_pOwner->TrackTriangle();
    m_OwnTriangle = m_pOwner->m_Triangle;
    m_PlayerTriangle = g_AIManager.m_PlayerTriangle;
    KWVector reached{0, 0, 0, 0};
    const bool anyRegion = m_pOwner->m_IgnoresRegion != 0;
    m_Direct = mesh->TraceMove(item->m_Position, target->m_Position, &reached, m_OwnTriangle, nullptr, anyRegion) ? 1 : 0;
    // A path being walked is left alone, as replacing it would reset the index and the next point
    // in mid-walk.
    if (m_Direct || (m_Active && !m_PathDone)) return;
    m_PathFound = mesh->FindPath(&m_Path, m_OwnTriangle, m_PlayerTriangle, anyRegion) ? 1 : 0;
    m_NextPoint = m_Path.GetCount() > 0 ? mesh->GetTriangleCentre(m_Path[0]) : KWVector{0, 0, 0, 0};
    m_PathIndex = 0;
    m_PathDone = 0;
}

void AI_PursueNavMesh::Enter()
{
    AI_Controller::Enter();
    m_PathDone = 0;
    // Without an approach animation the turn to face the target is skipped as well.
    m_Phase = m_ApproachAnimation ? kTurn : kDirect;
}

void AI_PursueNavMesh::Exit()
{
    AI_Controller::Exit();
    // Coming back by a path then needs a fresh search, not the result of the last chase.
    m_PathFound = 0;
}

void AI_PursueNavMesh::AimAtPathPoint()
{
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    if (!mesh) return;
    // With three triangles, index 1 aims at the crossing from the second to the third, and index 2
    // at the third's centre.
    if (m_PathIndex + 1 < m_Path.GetCount())
        mesh->GetPortalMidpoint(m_Path[m_PathIndex], m_Path[m_PathIndex + 1], &m_NextPoint);
    else
        m_NextPoint = mesh->GetTriangleCentre(m_Path[m_Path.GetCount() - 1]);
}

void AI_PursueNavMesh::UpdateState()
{
    switch (m_Phase) {
    case kTurn:
        if (std::fabs(m_pOwner->GetAngleToTarget()) <= kFacedAngle) m_Phase = kApproach;
        break;
    case kDirect:
        // After a finished path the phase stays direct, heading at the target, until Think plans
        // again and clears the done flag.
        if (!m_Direct && !m_PathDone) m_Phase = kAlongPath;
        break;
    case kAlongPath: {
        if (m_Direct) {
            m_Phase = kDirect;
            break;
        }
        const XItem* item = m_pOwner->GetItem();
        if (!item || item->GetDistanceSquared(m_NextPoint) > kReachDistance * kReachDistance) break;
        ++m_PathIndex;
        if (m_PathIndex < m_Path.GetCount()) {
            AimAtPathPoint();
        } else {
            m_PathDone = 1;
            m_Phase = kDirect;
        }
        break;
    }
    default:
        break;
    }
}

void AI_PursueNavMesh::Act()
{
    const XItem* target = m_pOwner->GetTarget();
    switch (m_Phase) {
    case kTurn:
        m_pOwner->TurnOnSpot(m_pOwner->GetAngleToTarget(), std::numbers::pi_v<float>,
                             XItemHandler_AI_Character::kTurnAnim);
        return;
    case kApproach:
        RequestAnimation(m_ApproachAnimation);
        return;
    case kDirect:
        if (target) m_pOwner->SetDesiredHeadingTo(target->m_Position);
        break;
    case kAlongPath:
        m_pOwner->SetDesiredHeadingTo(m_NextPoint);
        break;
    default:
        return;
    }
    float speed = 1.0f;
    // The holder of the attack token ignores the stop distance and closes in at full speed.
    if (!m_pOwner->HoldsAttackToken() && m_StopDistance != kNoStopDistance) {
        // With a stop distance of 5, the speed is 1 from 6 units outwards, 0.4 at 5.4 and 0 at 5
        // or nearer; along a path 0.4 becomes 0.3.
        const float d = std::sqrt(m_pOwner->GetDistanceSquaredToTarget()) - m_StopDistance;
        speed = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
    }
    if (m_Phase == kAlongPath) speed *= kPathSpeed;
    m_pOwner->MoveForward(speed, -1.0f);
}

uint32_t AI_PursueNavMesh::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && m_Phase == kApproach && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd)
        m_Phase = kDirect;
    return 0;
}
