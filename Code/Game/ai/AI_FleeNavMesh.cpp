/*
 * Flees over the navigation mesh by walking a planned list of triangles. Plan fills the path and
 * the first crossing point, Enter plans only when there is no path yet, and Update heads for the
 * current point, steps to the next one when near and plans again at the end.
 */
#include "Code/Game/ai/AI_FleeNavMesh.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMesh.h"
#include "Code/Game/items/XItem.h"

#include <numbers>

void AI_FleeNavMesh::Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
}

uint8_t AI_FleeNavMesh::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget() || !m_pOwner->GetNavMesh()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    return (m_Active ? d < m_StayDistanceSq : d <= m_EnterDistanceSq) ? kPriority : kNotEligible;
}

void AI_FleeNavMesh::Plan()
{
    m_PathIndex = 0;
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    XItem* item = m_pOwner->GetItem();
    if (!mesh || !item) return;
    m_Path.SetCount(0);
    const int32_t start = mesh->FindTriangleAt(item->m_Position);
    mesh->FindWanderPath(start, m_pOwner->m_Region, uint32_t(kWanderValue), &m_Path, m_pOwner->m_IgnoresRegion != 0);
    // With fewer than two triangles there is no crossing, so m_NextPoint keeps its old value and
    // Update plays the idle animation from the next frame.
    if (m_Path.GetCount() >= 2) mesh->GetPortalMidpoint(m_Path[0], m_Path[1], &m_NextPoint);
}

void AI_FleeNavMesh::Enter()
{
    AI_Controller::Enter();
    // A path left from an earlier run is resumed at its old index.
    if (m_pOwner->GetNavMesh() && m_Path.GetCount() == 0) Plan();
}

void AI_FleeNavMesh::Update()
{
    XItem* item = m_pOwner->GetItem();
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    if (!item) return;
    if (m_Path.GetCount() < 2 || !mesh) {
        m_pOwner->RequestChannelAnimation(XItemHandler_AI_Character::kIdleAnim, kMainChannel);
        return;
    }
    if (item->GetDistanceSquared(m_NextPoint) < kReachDistance * kReachDistance) {
        ++m_PathIndex;
        // A path of 4 triangles has 3 crossings, at indices 0 to 2; reaching the last makes the
        // index 3, and 3 + 1 is not below 4, so a new path is planned.
        if (m_PathIndex + 1 < m_Path.GetCount())
            mesh->GetPortalMidpoint(m_Path[m_PathIndex], m_Path[m_PathIndex + 1], &m_NextPoint);
        else
            Plan();
    }
    m_pOwner->SetDesiredHeadingTo(m_NextPoint);
    m_pOwner->MoveForward(1.0f, std::numbers::pi_v<float>);
}
