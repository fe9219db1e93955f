/*
 * Stores the owner, the animation and the priority the idle state uses.
 */
#include "Code/Game/ai/AI_Idle.h"

void AI_Idle::Setup(XItemHandler_AI_Character* owner, HashCode animation)
{
    m_pOwner = owner;
    m_Animation = animation;
    SetBasePriority(kPriority);
}
