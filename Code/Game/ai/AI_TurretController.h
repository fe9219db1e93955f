#pragma once
// AI_TurretController: the base of the turret states. It keeps the turret it drives (an
// AI character with a turret aim) and, on its own, does nothing at priority 30.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/math/KWVector.h"

class XTurretAim;

class AI_TurretController : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 30;

    // The turret becomes the state's owner.
    void Setup(XTurretAim* turret);
    void Reset() override;
    const char* GetName() const override { return "AI_TurretController"; }

    XTurretAim* m_pTurret = nullptr;

protected:
    // The target yaw becomes the heading from the turret to the point.
    void AimAt(const KWVector& point);
};
