#pragma once
// XTurretAim: what the turret states drive in a turret kind: a turret yaw (absolute, not
// wrapped) that turns towards the target yaw the states write, one aim step at a time,
// and a deactivated flag the kind sets and clears.
#include "Kordwell/math/KWVector.h"

#include <cmath>
#include <cstdint>

class XItemHandler_AI_Character;

class XTurretAim {
public:
    virtual ~XTurretAim() = default;
    // The AI character that is the turret.
    virtual XItemHandler_AI_Character* GetTurretCharacter() = 0;
    // One aim step of the turret yaw towards the target yaw; the step taken.
    virtual float TurnAimTowardsTarget() = 0;
    virtual void SetDeactivated() = 0;
    virtual void SetActivated() = 0;

    // The target yaw becomes the heading from the turret's position to the point.
    void AimFromTo(const KWVector& from, const KWVector& to) { m_TargetYaw = std::atan2(to.x - from.x, to.z - from.z); }

    float m_TurretYaw = 0.0f;
    float m_TargetYaw = 0.0f;
    uint8_t m_Deactivated = 0;
};
