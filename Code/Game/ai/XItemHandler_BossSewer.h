#pragma once
// Stand-in for the sewer boss's handler (the bosses issue builds it): a character handler
// that publishes itself as the application's sewer boss while it lives, and keeps the
// hit counter the HUD's sewer boss bar shows (the AI character's health byte).
#include "Code/Game/items/XItemHandler_Character.h"

#include <cstdint>

class XItemHandler_BossSewer : public XItemHandler_Character {
public:
    XItemHandler_BossSewer();
    ~XItemHandler_BossSewer() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The hit counter: 10 at set-up.
    uint8_t m_HealthByte = 10;
};
