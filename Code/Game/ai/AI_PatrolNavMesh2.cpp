/*
 * The path is a list of triangle indices, and the path index, the reverse flag and the next point
 * together say where the walk stands on it. Enter keeps or replaces the path, Update steps through
 * it and steers at the next point, and both get new paths from Plan. The replan timer, run down by
 * Tick, limits how often Plan may search.
 */
#include "Code/Game/ai/AI_PatrolNavMesh2.h"

#include "Code/Game/ai/AI_MenuModeOnTop.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMesh.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/app/KWFrameRate.h"

#include <numbers>

void AI_PatrolNavMesh2::Setup(XItemHandler_AI_Character* owner, float wanderValue)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_WanderValue = wanderValue;
}

uint8_t AI_PatrolNavMesh2::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetNavMesh() || AI_MenuModeOnTop()) return kNotEligible;
    return kPriority;
}

bool AI_PatrolNavMesh2::Tick()
{
    const bool active = AI_Controller::Tick();
    // A frame factor of 1 takes off a sixtieth of a second; the timer may run below zero.
    m_ReplanTimer -= g_FrameRate.frameFactor / 60.0f;
    return active;
}

void AI_PatrolNavMesh2::Plan()
{
    m_PathIndex = 0;
    m_Reverse = 0;
    if (m_ReplanTimer > 0.001f) return;
    // Rearmed before the mesh check, so an attempt that finds no mesh or triangle also waits a
    // quarter second.
    m_ReplanTimer = kReplanSeconds;
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    if (!mesh || m_pOwner->m_Triangle < 0) return;
    m_Path.SetCount(0);
    mesh->FindWanderPath(m_pOwner->m_Triangle, m_pOwner->m_Region, uint32_t(m_WanderValue), &m_Path,
                         m_pOwner->m_IgnoresRegion != 0);
    // A crossing needs two triangles; with fewer, the next point stays as it was and Update plays
    // the idle instead.
    if (m_Path.GetCount() >= 2) mesh->GetPortalMidpoint(m_Path[0], m_Path[1], &m_NextPoint);
}

void AI_PatrolNavMesh2::Enter()
{
    AI_Controller::Enter();
    if (!m_pOwner->GetNavMesh()) return;
    // The path is kept when the character stands on it near where it left off.
    for (int32_t i = m_PathIndex - 2; i <= m_PathIndex + 2; ++i)
        if (m_PathIndex >= 0 && i >= 0 && i < m_Path.GetCount() && m_Path[i] == m_pOwner->m_Triangle) return;
    // Reached when no path entry within two of the index is the character's triangle (entries 3 to
    // 7 for index 5), or when Reset has left the index at -1.
    Plan();
}

void AI_PatrolNavMesh2::Update()
{
    XItem* item = m_pOwner->GetItem();
    if (!item) return;
    if (m_Path.GetCount() < 2 || m_pOwner->m_BlockedRatio > kStuckRatio) Plan();
    XNavMesh* mesh = m_pOwner->GetNavMesh();
    if (m_Path.GetCount() < 2 || !mesh) {
        m_pOwner->RequestChannelAnimation(XItemHandler_AI_Character::kIdleAnim, kMainChannel);
        return;
    }
    if (item->GetDistanceSquared(m_NextPoint) < kReachDistance * kReachDistance) {
        const int32_t last = m_Path.GetCount() - 1;
        if (!m_Reverse) {
            ++m_PathIndex;
            // With four triangles, indices 1 and 2 aim at the crossings 1-2 and 2-3; index 3 aims
            // at the last centre and turns the walk round.
            if (m_PathIndex < last) {
                mesh->GetPortalMidpoint(m_Path[m_PathIndex], m_Path[m_PathIndex + 1], &m_NextPoint);
            } else {
                m_PathIndex = last;
                m_NextPoint = mesh->GetTriangleCentre(m_Path[last]);
                m_Reverse = 1;
            }
        } else {
            --m_PathIndex;
            if (m_PathIndex > 0) {
                mesh->GetPortalMidpoint(m_Path[m_PathIndex], m_Path[m_PathIndex - 1], &m_NextPoint);
            } else {
                m_PathIndex = 0;
                m_NextPoint = mesh->GetTriangleCentre(m_Path[0]);
                m_Reverse = 0;
            }
        }
    }
    m_pOwner->SetDesiredHeadingTo(m_NextPoint);
    m_pOwner->MoveForward(0.0f, std::numbers::pi_v<float>);
}
