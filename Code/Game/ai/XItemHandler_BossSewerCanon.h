#pragma once
// Stand-in for a cannon of the sewer boss fight (the bosses issue builds it): a hittable
// handler with the cannon's mode word and player-cannon flag; firing and resting are
// noted in the stand-in record.
#include "Code/Game/items/XItemHandler_Hittable.h"

#include <cstdint>

class XItemHandler_BossSewerCanon : public XItemHandler_Hittable {
public:
    // Mode words: reset, armed, firing.
    enum : int32_t { CANON_RESET = 0, CANON_ARMED = 1, CANON_FIRING = 2 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Unless already firing: fires for 5 seconds after a 1.3-second hold; noted as
    // "CanonActivate" (the mode word before). Returns the firing mode.
    int32_t Activate();
    // Back to rest; noted as "CanonDeactivate".
    void Deactivate();

    int32_t canonState = CANON_RESET;
    uint8_t m_IsPlayerCanon = 0;
    float m_FireTime = 0.0f;
    float m_HoldTime = 0.0f;
};
