/*
 * Plays a reaction to a blow and turns the character to match it. Enter reads the owner's hit
 * record to choose an animation and a heading, and Update turns towards that heading or, when
 * fleeing, drives away instead. The sequence number noted on entry lets Update recognise a newer
 * blow. The animation-end event finishes the state, and Exit clears the owner's sequence numbers.
 */
#include "Code/Game/ai/AI_Hit.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>
#include <numbers>

namespace {
constexpr float kHitPi = std::numbers::pi_v<float>;
}

void AI_Hit::Setup(XItemHandler_AI_Character* owner, HashCode front, HashCode back, HashCode firstSide,
                   HashCode secondSide, float turnRate, uint8_t flee, float fleeSpeed)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Front = front;
    m_Back = back;
    m_FirstSide = firstSide;
    m_SecondSide = secondSide;
    m_TurnRate = turnRate;
    m_Flee = flee;
    m_FleeSpeed = fleeSpeed;
}

void AI_Hit::Reset()
{
    AI_Controller::Reset();
    m_Turning = 1;
}

uint8_t AI_Hit::GetBasePriority()
{
    if (m_Active && !m_Finished) return kPriority;
    if (!m_pOwner || m_pOwner->m_HealthByte == 0 || !m_pOwner->m_WasHit) return kNotEligible;
    if (m_pOwner->m_HitTest.m_Flags & (kHitScrambler | kHitElectric | kHitMagnet)) return kNotEligible;
    return kPriority;
}

void AI_Hit::Enter()
{
    AI_Controller::Enter();
    m_Turning = 1;
    XItemHandler_AI_Character* c = m_pOwner;
    g_AIManager.m_pLastHit = c;
    const XAttackHitTest& hit = c->m_HitTest;
    c->m_RootMotion = (hit.m_Flags & kHitRootMotion) || c->m_HealthByte == 0 ? 1 : 0;
    const XItem* item = c->GetItem();
    const XItem* attacker = hit.m_pAttacker;
    if (item && attacker && hit.m_Sequence != kNoSequence) {
        const float yaw = item->m_Rotation.y, from = attacker->m_Rotation.y;
        // Zero when the two face each other: headings pi and 0 give a difference of 2 pi, a full
        // turn. Equal headings give pi, a blow from behind. The attacker's heading counts here,
        // not its position.
        const float g = AngleDelta(yaw + kHitPi, from);
        const float a = std::fabs(g);
        const bool bothSides = m_FirstSide && m_SecondSide;
        // With all four reactions set, front covers up to 45 degrees, the sides up to 135 and back
        // the rest. If a side is lacking, front reaches to 90. Without a back reaction the front
        // one is taken at any angle.
        if ((m_Front && a < kHitPi / 4) || (!bothSides && a < kHitPi / 2) || !m_Back) {
            m_Chosen = m_Front;
            m_TargetHeading = from + kHitPi;
        } else if (bothSides && a < 3 * kHitPi / 4) {
            m_Chosen = g < 0.0f ? m_FirstSide : m_SecondSide;
            m_TargetHeading = g < 0.0f ? from - kHitPi / 2 : from + kHitPi / 2;
        } else {
            m_Chosen = m_Back;
            m_TargetHeading = from;
        }
        if (m_Flee)
            c->m_DesiredHeading = std::atan2(item->m_Position.x - attacker->m_Position.x,
                                             item->m_Position.z - attacker->m_Position.z);
    }
    m_SequenceTaken = c->m_LastHitSequence;
    ForceAnimation(m_Chosen);
}

void AI_Hit::Update()
{
    XItemHandler_AI_Character* c = m_pOwner;
    // Re-entry picks a reaction for the newer blow. At zero health it is held back, which also
    // keeps AI_HitFatal, sharing this update, from entering again.
    if (c->m_HitTest.m_Sequence != kNoSequence && c->m_LastHitSequence != m_SequenceTaken && c->m_HealthByte > 0)
        Enter();
    if (m_Flee) {
        c->DriveAtSpeed(m_FleeSpeed);
        c->TurnTowardsHeading(m_TurnRate);
    } else if (XItem* item = c->GetItem(); item && m_Turning) {
        const float e = AngleDelta(item->m_Rotation.y, m_TargetHeading);
        if (std::fabs(e) > 0.001f) {
            // The rate is in radians per second: at a frame factor of 1 a rate of 3 gives steps of
            // 0.05.
            const float step = m_TurnRate * g_FrameRate.frameFactor / 60.0f;
            item->m_Rotation.y += AI_TurnStep(e, step);
            item->m_WorldValid = 0;
        }
    }
    RequestAnimation(m_Chosen);
}

uint32_t AI_Hit::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd) {
        m_Finished = 1;
        // Left set, the flag would make the finished state eligible again.
        m_pOwner->m_WasHit = 0;
    }
    return 0;
}

void AI_Hit::EndHitReaction(XItemHandler_AI_Character* character)
{
    character->m_HitTest.m_Sequence = 0;
    character->m_LastHitSequence = 0;
    character->m_RootMotion = 1;
}

void AI_Hit::Exit()
{
    AI_Controller::Exit();
    EndHitReaction(m_pOwner);
}
