/*
 * Steers a character by rewriting its desired heading, which the movement calls at the end of
 * Update then follow. A push off the mesh edge mirrors the heading, and a new hit replaces it with
 * one leading away from the attacker. With a hit animation the hit also switches from roaming to
 * the hit phase, and the animation-end event switches back.
 */
#include "Code/Game/ai/AI_BounceNavMesh.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>
#include <numbers>

void AI_BounceNavMesh::Setup(XItemHandler_AI_Character* owner, float probeRadius, float turnRate,
                             HashCode hitAnimation)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_ProbeRadius = probeRadius;
    m_TurnRate = turnRate;
    m_HitAnimation = hitAnimation;
    // Whole degrees from 0 to 358, turned into radians.
    m_Heading = float(g_Random.Next() % 359) * std::numbers::pi_v<float> / 180.0f;
    owner->m_DesiredHeading = m_Heading;
}

uint8_t AI_BounceNavMesh::GetBasePriority()
{
    return m_pOwner && m_pOwner->GetNavMesh() ? kPriority : kNotEligible;
}

void AI_BounceNavMesh::Enter()
{
    AI_Controller::Enter();
    m_Phase = kRoam;
}

float AI_BounceNavMesh::SpeedForHealth(uint8_t health)
{
    // Less health means more speed: 0 or 1 gives 0.5, 2 gives 0.25, and 3 or more stands still.
    return health <= 1 ? 0.5f : health == 2 ? 0.25f : 0.0f;
}

void AI_BounceNavMesh::Update()
{
    XItemHandler_AI_Character* c = m_pOwner;
    XItem* item = c->GetItem();
    if (!item) return;
    if (m_ReboundDelay > 0) m_ReboundDelay -= int32_t(g_FrameRate.frameFactor);

    // Pushed back off the mesh's edges: the heading is mirrored about the push.
    const KWVector push = c->PushOffMeshEdges(m_ProbeRadius);
    // The limit is a squared length, so pushes under about 0.03 are ignored. The delay keeps a
    // push that lasts several updates from turning the heading back again.
    if (push.x * push.x + push.z * push.z > 0.001f && m_ReboundDelay < 1) {
        const float b = std::atan2(push.x, push.z);
        // Pushed towards 0 degrees while facing 150, the new heading is 0 - 150 + 180 = 30: the
        // sideways motion stays and the motion into the edge is reversed.
        c->m_DesiredHeading = b - AngleDelta(b, item->m_Rotation.y) + std::numbers::pi_v<float>;
        m_ReboundDelay = kReboundDelay;
    }

    const XAttackHitTest& hit = c->m_HitTest;
    // Reacts once per hit, and only while alive. The remembered number starts at -1, which no
    // 16-bit sequence equals, so the first hit counts. Coming after the edge test, a hit overrides
    // a rebound from the same update.
    if (hit.m_Sequence != kNoSequence && int32_t(c->m_LastHitSequence) != m_LastHitSequence && c->m_HealthByte > 0) {
        m_LastHitSequence = c->m_LastHitSequence;
        // The attacker may be gone since the hit: only a live item counts.
        if (const XItem* attacker = g_GameItemEnv.ValidateItem(hit.m_pAttacker))
            c->m_DesiredHeading = std::atan2(item->m_Position.x - attacker->m_Position.x,
                                             item->m_Position.z - attacker->m_Position.z);
        // The hit phase is entered only with an animation, since nothing but an animation end
        // leads out of it.
        if (m_HitAnimation) {
            ForceAnimation(m_HitAnimation);
            if (m_Phase == kRoam) {
                m_Phase = kHit;
                c->ClearRecordHitTests();
            }
        }
    }

    const float speed = SpeedForHealth(c->m_HealthByte);
    if (m_Phase == kRoam) {
        c->MoveForward(speed, m_TurnRate);
        c->RunRecordHitTests();
    } else {
        c->DriveAtSpeed(speed);
        c->TurnTowardsHeading(m_TurnRate);
    }
}

uint32_t AI_BounceNavMesh::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && m_Phase == kHit && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd) {
        m_Phase = kRoam;
        m_pOwner->m_WasHit = 0;
    }
    return 0;
}
