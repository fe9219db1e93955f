/*
 * Answers an electric hit with a shock animation whose end event spawns the death explosion;
 * leaving the state by any way goes through the clean-up it shares with the flinch.
 */
#include "Code/Game/ai/AI_ElectroHit.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItemHandler.h"

void AI_ElectroHit::Setup(XItemHandler_AI_Character* owner, HashCode animation)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Animation = animation;
}

uint8_t AI_ElectroHit::GetBasePriority()
{
    // Once active, the hit flags are no longer consulted, so the shock keeps its priority whatever
    // they say later.
    if (m_Active && !m_Finished) return kPriority;
    if (m_pOwner && m_pOwner->m_WasHit && (m_pOwner->m_HitTest.m_Flags & AI_Hit::kHitElectric)) return kPriority;
    return kNotEligible;
}

uint32_t AI_ElectroHit::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd)
        m_pOwner->SpawnDeathExplosion(0, true);
    return 0;
}

void AI_ElectroHit::Exit()
{
    AI_Controller::Exit();
    AI_Hit::EndHitReaction(m_pOwner);
}
