#pragma once
// AI_ChargeAttack: aims (when it has no aim of its own), winds up and runs at the target
// on the player's navigation mesh; a record hit plays the impact, losing the target,
// turning away from it or running into the mesh edge plays the stop.
#include "Code/Game/ai/AI_Attack.h"

class AI_ChargeAttack : public AI_Attack {
public:
    enum Phase : uint8_t { kAiming = 1, kWindUp = 2, kCharging = 3, kImpact = 4, kStop = 5 };
    static constexpr float kMaxPushBackAngle = 2.3561945f;

    using AI_Attack::Setup;
    void Setup(XItemHandler_AI_Character* owner, float minRange, float maxRange, float maxAngle, HashCode windUp,
               HashCode charge, HashCode impact, HashCode stop, uint8_t noAim);
    // The range box (with the angle only when the charge aims itself) on the player's mesh.
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_ChargeAttack"; }

    HashCode m_WindUp = 0, m_Charge = 0, m_Impact = 0, m_Stop = 0;
    uint8_t m_NoAim = 0;
    uint8_t m_Phase = kWindUp;

protected:
    void OnAnimationEnd() override;

private:
    bool ChargeGoesOn();
};
