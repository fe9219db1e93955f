/*
 * Ties a turret state to its turret and owner and gives derived states a way to aim from the
 * owner's item.
 */
#include "Code/Game/ai/AI_TurretController.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XTurretAim.h"
#include "Code/Game/items/XItem.h"

void AI_TurretController::Setup(XTurretAim* turret)
{
    m_pTurret = turret;
    // A null turret leaves the owner null as well, and AimAt then does nothing.
    m_pOwner = turret ? turret->GetTurretCharacter() : nullptr;
    SetBasePriority(kPriority);
}

void AI_TurretController::Reset()
{
    AI_Controller::Reset();
    m_pTurret = nullptr;
}

void AI_TurretController::AimAt(const KWVector& point)
{
    const XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (item && m_pTurret) m_pTurret->AimFromTo(item->m_Position, point);
}
