#pragma once
// Stand-in for the executive boss's rolling bomb (the bosses issue builds it): its
// explosion kills the bomb's item and is noted in the stand-in record.
#include "Code/Game/items/XItemHandler.h"

#include <cstdint>

class XItemHandler_BossExecBomb : public XItemHandler {
public:
    // The explosion kind the bomb spawns at its item.
    static constexpr uint32_t kExplosion = 0x52000021;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Kills the bomb's item; noted as "BossExecBombExplode" (the explosion kind).
    void Explode();

    uint8_t m_Released = 0;
    int32_t m_FrameCount = 0;
};
