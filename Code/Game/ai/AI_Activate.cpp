/*
 * Ties a turret controller to the turret's own deactivated flag: the flag alone makes it eligible,
 * and SetActivated is called from the animation-end event, not from Update.
 */
#include "Code/Game/ai/AI_Activate.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XTurretAim.h"
#include "Code/Game/items/XItemHandler.h"

void AI_Activate::Setup(XTurretAim* turret, HashCode animation)
{
    AI_TurretController::Setup(turret);
    SetBasePriority(kPriority);
    m_Animation = animation;
}

uint8_t AI_Activate::GetBasePriority()
{
    return m_pTurret && m_pTurret->m_Deactivated ? kPriority : kNotEligible;
}

uint32_t AI_Activate::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    // The record is checked before the event wrapper reads its id.
    if (record && m_pTurret && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd)
        m_pTurret->SetActivated();
    return 0;
}
