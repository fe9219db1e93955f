/*
 * Layers forward motion over the base attack: each update runs the attack's own logic first, then
 * issues the drive with the stored fraction.
 */
#include "Code/Game/ai/AI_MovingAttack.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

void AI_MovingAttack::Setup(XItemHandler_AI_Character* owner, HashCode attack, float minRange, float maxRange,
                            float maxAngle, float speedFraction, uint8_t committed)
{
    AI_Attack::Setup(owner, attack, minRange, maxRange, maxAngle, committed, 0, 0.0f, kNoHeightLimit);
    m_SpeedFraction = speedFraction;
}

void AI_MovingAttack::Update()
{
    AI_Attack::Update();
    m_pOwner->DriveAtSpeed(m_SpeedFraction);
}
